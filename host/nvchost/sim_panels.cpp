/*
 * Keeps the host's simulated panels, each a simulated USB backend with its poller and an instance
 * string, plugged into the PnP manager and held in panels_ in plug order. Command parses one text
 * line and passes it to Plug, PlugReplay, Play or Unplug, or lists the panels. Play always uses
 * the newest panel. A replay panel that unplugs itself is removed through Left, which runs on the
 * owning thread through the post callback. The numbers shown to users are positions in panels_, so
 * they shift when an earlier panel is removed.
 */
#include "host/nvchost/sim_panels.h"

#include <algorithm>
#include <sstream>
#include <variant>

#include "platform/kernel/timer.h"
#include "sim/gesture_script.h"

namespace nvc::host {

SimPanels::SimPanels(PnpManager& pnp, std::uint32_t screenWidth, std::uint32_t screenHeight,
                     const SimModelOptions& model, Post post)
    : pnp_(pnp),
      width_(screenWidth),
      height_(screenHeight),
      model_(model),
      post_(std::move(post)) {}

// Unplugs newest first, and each entry's backend and poller are destroyed as it is popped.
SimPanels::~SimPanels() {
    while (!panels_.empty()) {
        Panel& p = panels_.back();
        pnp_.Unplug(*p.backend, false);
        panels_.pop_back();
    }
}

bool SimPanels::Plug(std::string* error) {
    return Plug(model_, error);
}

bool SimPanels::Plug(const SimModelOptions& model, std::string* error) {
    Panel p;
    sim::PanelConfig config;
    config.raw = model.Model();
    config.reportsPerSecond = model.reportsPerSecond;
    p.backend = std::make_unique<usb::SimBackend>(config);
    return Attach(std::move(p), error);
}

bool SimPanels::PlugReplay(std::shared_ptr<const sim::Recording> recording, double speed,
                           std::string* error) {
    Panel p;
    // The backend is built without a config, so the host's raw model is not applied to a replay
    // panel.
    p.backend = std::make_unique<usb::SimBackend>();
    p.backend->WithPanel(
        [&](sim::SimulatedPanel& panel) { panel.Replay(std::move(recording), speed); });
    // Without a post callback no unplug hook is set, so a replay that ends in an unplug leaves its
    // entry in panels_.
    if (post_) {
        const usb::SimBackend* backend = p.backend.get();
        // The hook only posts Left, so panels_ is changed on the owning thread. The raw backend
        // pointer serves as a key that Left looks up again, because the panel may already have
        // been unplugged by then.
        p.backend->OnUnplug([this, backend] { post_([this, backend] { Left(backend); }); });
    }
    return Attach(std::move(p), error);
}

bool SimPanels::Attach(Panel p, std::string* error) {
    // serial_ is incremented first, so the first panel's instance ends in 1, and numbers are not
    // reused after an unplug.
    p.instance = "5&1a2b3c4d&0&" + std::to_string(++serial_);
    // If pnp_.Plug fails, p is destroyed on return together with this poller and its backend.
    p.poller = std::make_unique<usb::SimPoller>(*p.backend);
    if (!pnp_.Plug(*p.backend, p.instance, error)) return false;
    panels_.push_back(std::move(p));
    return true;
}

void SimPanels::Left(const usb::SimBackend* backend) {
    auto it = std::find_if(panels_.begin(), panels_.end(),
                           [&](const Panel& p) { return p.backend.get() == backend; });
    if (it == panels_.end()) return;  // already unplugged by command
    pnp_.Unplug(*it->backend, true);
    panels_.erase(it);
}

bool SimPanels::Unplug(std::size_t index, std::string* error) {
    if (index >= panels_.size()) {
        *error = "no simulated panel " + std::to_string(index) + " (there are " +
                 std::to_string(panels_.size()) + ")";
        return false;
    }
    Panel& p = panels_[index];
    // The simulated panel is unplugged first, then the PnP manager removes it, and only then does
    // the erase destroy the backend and poller.
    p.backend->WithPanel([](sim::SimulatedPanel& panel) { panel.Unplug(); });
    pnp_.Unplug(*p.backend, true);
    // Erasing moves each later panel down by one, so its number in later commands changes.
    panels_.erase(panels_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool SimPanels::Play(const std::string& scriptText, std::string* error) {
    if (panels_.empty()) {
        *error = "no simulated panel is plugged";
        return false;
    }
    auto parsed = sim::ParseGestureScript(scriptText);
    if (auto* e = std::get_if<sim::ScriptError>(&parsed)) {
        *error = e->Text();
        return false;
    }
    const auto& script = std::get<sim::GestureScript>(parsed);
    // Interrupt time counts 100-ns units, so dividing by 10,000 gives milliseconds: 25,000,000
    // units is 2,500 ms.
    const std::uint64_t nowMs = kernel::KeQueryInterruptTime() / 10'000;
    panels_.back().backend->WithPanel(
        [&](sim::SimulatedPanel& panel) { panel.Play(script, nowMs); });
    return true;
}

bool SimPanels::Command(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    // Gesture commands are played as a two-line script that declares the screen first, for example
    // "screen 1920 1080" followed by "tap 100 200".
    const std::string screen = "screen " + std::to_string(width_) + " " + std::to_string(height_);
    if (verb == "tap" || verb == "hold" || verb == "drag" || verb == "wait") {
        std::string gesture = line;
        if (verb == "drag") {
            // The duration is optional here; half a second reads naturally.
            std::istringstream count(line);
            std::string word;
            int words = 0;
            while (count >> word) ++words;
            // "drag X0 Y0 X1 Y1" is five words. With the duration given there are six, and nothing
            // is appended.
            if (words == 5) gesture += " 500";
        }
        if (!Play(screen + "\n" + gesture + "\n", answer)) return false;
        *answer = verb + " playing on panel " + std::to_string(panels_.size() - 1);
        return true;
    }
    if (verb == "script") {
        const std::size_t newline = line.find('\n');
        // Without a newline an empty script is passed to the parser.
        const std::string text = newline == std::string::npos ? "" : line.substr(newline + 1);
        if (!Play(text, answer)) return false;
        *answer = "script playing on panel " + std::to_string(panels_.size() - 1);
        return true;
    }
    if (verb == "plug") {
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        // The words start from a copy of the host's model, so only the options given change it,
        // and model_ stays as it was.
        SimModelOptions model = model_;
        if (auto bad = ParseSimModelOptions(words, model)) {
            *answer = "plug: " + *bad;
            return false;
        }
        if (!Plug(model, answer)) return false;
        *answer = "panel " + std::to_string(panels_.size() - 1) +
                  " plugged: " + pnp_.InstancePaths().back();
        return true;
    }
    if (verb == "replay") {
        // "replay SPEED" and the recording's text on the following lines.
        const std::size_t newline = line.find('\n');
        std::string speedWord;
        in >> speedWord;
        // Reading the speed stops at whitespace, so the recording on the next lines is not part of
        // it; a missing word gives empty text, which is refused.
        const auto speed = ParseReplaySpeed(speedWord);
        if (!speed) {
            *answer = "replay: the speed is a number from 0.1 to 100";
            return false;
        }
        auto parsed = sim::ParseRecording(newline == std::string::npos
                                              ? std::string_view()
                                              : std::string_view(line).substr(newline + 1));
        if (auto* bad = std::get_if<sim::RecordingError>(&parsed)) {
            *answer = "replay: " + bad->Text();
            return false;
        }
        auto recording =
            std::make_shared<const sim::Recording>(std::get<sim::Recording>(std::move(parsed)));
        if (!PlugReplay(std::move(recording), *speed, answer)) return false;
        *answer = "panel " + std::to_string(panels_.size() - 1) +
                  " replaying: " + pnp_.InstancePaths().back();
        return true;
    }
    if (verb == "unplug") {
        // Without a number the newest panel is unplugged. With no panels, index 0 lets Unplug
        // report that none exists.
        std::size_t index = panels_.empty() ? 0 : panels_.size() - 1;
        std::string word;
        if (in >> word) {
            try {
                // stoul throws on a word with no leading number or one out of range, and the
                // answer then names the word.
                index = std::stoul(word);
            } catch (const std::exception&) {
                *answer = "unplug: not a panel number: " + word;
                return false;
            }
        }
        if (!Unplug(index, answer)) return false;
        *answer = "panel " + std::to_string(index) + " unplugged";
        return true;
    }
    if (verb == "list") {
        std::ostringstream out;
        // Each line is "number instance", where the number is the one unplug accepts.
        for (std::size_t i = 0; i < panels_.size(); ++i)
            out << i << " " << panels_[i].instance << "\n";
        *answer = out.str();
        return true;
    }
    *answer = "unknown sim command '" + verb +
              "' (tap, hold, drag, wait, script, plug, replay, unplug, list)";
    return false;
}

}  // namespace nvc::host
