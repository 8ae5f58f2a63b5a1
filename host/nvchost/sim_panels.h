// The host's simulated panels: each is a simulated controller on the bus, polled every
// millisecond like a real interrupt endpoint, and driven by gesture scripts. Commands from
// `nvctl sim` and the --script option arrive here as text. A panel may also replay a recording
// of a panel's transfers; one whose recording ends in an unplug leaves as an unplugged panel
// does, through the work posted with `post`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/pnp_manager.h"
#include "host/nvchost/sim_options.h"
#include "sim/recording.h"
#include "sim/usb_backend.h"
#include "sim/usb_poller.h"

namespace nvc::host {

class SimPanels {
  public:
    // Runs work on the thread that owns the panels (plug and play's).
    using Post = std::function<void(std::function<void()>)>;

    // Panels plugged without options of their own get the raw model `model`.
    SimPanels(PnpManager& pnp, std::uint32_t screenWidth, std::uint32_t screenHeight,
              const SimModelOptions& model = {}, Post post = {});
    ~SimPanels();

    // Plugs one more panel with the host's raw model, or `model`; false with a reason when
    // the driver did not take it.
    bool Plug(std::string* error);
    bool Plug(const SimModelOptions& model, std::string* error);
    // Plugs one more panel that replays `recording` at `speed` times its pace.
    bool PlugReplay(std::shared_ptr<const sim::Recording> recording, double speed,
                    std::string* error);
    // Unplugs panel `index` (in plug order) as a user pulling the cable would.
    bool Unplug(std::size_t index, std::string* error);
    // Plays a gesture script on the newest panel.
    bool Play(const std::string& scriptText, std::string* error);

    // One command line: "tap X Y", "hold X Y MS", "drag X0 Y0 X1 Y1 [MS]", "wait MS",
    // "script" followed by a newline and a whole script, "plug [raw-model options]" (on top of
    // the host's own), "replay SPEED" followed by a newline and a whole recording, "unplug [N]",
    // "list".
    // Returns false with the reason in `answer` for a bad command.
    bool Command(const std::string& line, std::string* answer);

    std::size_t Count() const { return panels_.size(); }

  private:
    struct Panel {
        std::unique_ptr<usb::SimBackend> backend;
        std::unique_ptr<usb::SimPoller> poller;
        std::string instance;
    };

    bool Attach(Panel p, std::string* error);
    // The panel with this backend left by itself (its recording ended in an unplug).
    void Left(const usb::SimBackend* backend);

    PnpManager& pnp_;
    std::uint32_t width_;
    std::uint32_t height_;
    SimModelOptions model_;
    Post post_;
    std::uint32_t serial_ = 0;
    std::vector<Panel> panels_;
};

}  // namespace nvc::host
