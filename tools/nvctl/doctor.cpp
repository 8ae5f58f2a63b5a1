/*
 * Works out, step by step and for the user who runs it, why touches may not reach the pointer.
 * Diagnose first checks the control socket (Where labels its source), then connecting
 * (AccessRefused explains a refusal from the owning group's membership), then a bounded Status
 * request to the host. It then reads the host's "key value" status lines to judge the panels
 * against sysfs, the output backend, the logon gate, and each panel's calibration and display from
 * the LocalMachine registry store. Each exit, early or not, ends with the agent and autostart
 * steps, and ReportDiagnosis prints the list as text or JSON.
 */
#include "tools/nvctl/doctor.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>

#include "common/registry_names.h"
#include "common/setting_values.h"
#include "platform/channel/client.h"
#include "platform/channel/endpoint.h"
#include "platform/registry/hive_stores.h"
#include "tools/nvctl/json_text.h"
#include "tools/nvctl/session_displays.h"

namespace nvc::nvctl {
namespace {

// The panels' USB vendor id, as sysfs writes it.
constexpr std::string_view kPanelVendor = "2e5a";
// The host gets this long to answer the status request.
constexpr int kStatusTimeoutMs = 2000;

// Falls back to the numeric uid when the password database has no entry, so the message always
// names someone.
std::string UserName() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : std::to_string(getuid());
}

// Same fallback as UserName: an unknown gid is printed as its number.
std::string GroupName(gid_t gid) {
    const group* gr = getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
}

// Whether this process already carries the group: its effective gid or one of its supplementary
// groups, which are the groups the login session started with. The first getgroups call only sizes
// the buffer; a negative result is clamped to 0, so a failure searches an empty range and answers
// false.
bool InSession(gid_t gid) {
    if (getegid() == gid) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int n = getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), gid) !=
           groups.begin() + std::max(n, 0);
}

// Whether the group database lists the user in the group, which also covers groups added after
// this session logged in. getgrouplist returns -1 when 64 slots are too few and sets n to the
// count it needs, so one retry with that size is enough.
bool InGroupDatabase(gid_t gid) {
    const passwd* pw = getpwuid(getuid());
    if (!pw) return false;
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Why this user may not use the socket at `path`, and what to do: from the group that owns
// the socket (or its folder, when the socket cannot be seen).
DoctorStep AccessRefused(const std::string& path) {
    // Starts as a failing step; every branch below fills in its detail and fix.
    DoctorStep s{"access", false, "", ""};
    struct stat st {};
    // When the socket itself cannot be stat'ed (for example its folder is not searchable), the
    // folder's group is used instead; only when both fail is there no group to name.
    if (::stat(path.c_str(), &st) != 0 &&
        ::stat(std::filesystem::path(path).parent_path().c_str(), &st) != 0) {
        s.detail = "not allowed to use " + path;
        s.fix = "ask the administrator which group may use the driver host";
        return s;
    }
    const std::string group = GroupName(st.st_gid);
    // A socket in group 0 grants no ordinary group access, so no group change can help.
    if (st.st_gid == 0) {
        s.detail = "not allowed to use " + path + ": only its owner and root may";
        s.fix = "run the host as the system service (group nvc), or as yourself";
    } else if (InSession(st.st_gid)) {
        s.detail = "not allowed to use " + path + " although this session is in group " + group;
        s.fix = "the socket or its folder lacks group access: sudo systemctl restart nvchost";
    } else if (InGroupDatabase(st.st_gid)) {
        s.detail = "in group " + group + " but not in this session";
        s.fix = "log out and in again";
    } else {
        s.detail = UserName() + " is not in group " + group + ", which may use " + path;
        s.fix = "sudo adduser " + UserName() + " " + group + ", then log out and in again";
    }
    return s;
}

// Labels where the socket path came from for the messages: the NVC_DEVICE_DIR override wins, a
// path under /run/nvc/ belongs to the system service, and anything else is taken as a per-user
// host. rfind(..., 0) == 0 is a prefix test.
std::string Where(const std::string& path) {
    if (std::getenv("NVC_DEVICE_DIR")) return "$NVC_DEVICE_DIR";
    if (path.rfind("/run/nvc/", 0) == 0) return "the system service's";
    return "this user's own host's";
}

// The status text is one "key value" per line; this returns the values of lines whose key matches
// exactly. Example: key "panel" takes "panel X" as "X" but skips "panels X" and a bare "panel".
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + " ", 0) == 0) out.push_back(line.substr(key.size() + 1));
    return out;
}

// The panel maker's USB devices the system sees, from sysfs: "pppp" product and "bus B
// address D" each.
struct PresentPanel {
    std::string product;
    std::string location;
};

// Scans sysfs for devices whose vendor id matches kPanelVendor. Directory errors go to ec, so an
// unreadable /sys yields an empty list instead of an exception.
std::vector<PresentPanel> PresentPanels() {
    // Reads the first whitespace-separated word of a sysfs file; a missing file gives an empty
    // word.
    auto word = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        std::string w;
        in >> w;
        return w;
    };
    std::vector<PresentPanel> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", ec)) {
        // The ids from the device descriptor, which sysfs keeps with the configurations.
        std::ifstream in(entry.path() / "descriptors", std::ios::binary);
        // The file starts with the USB device descriptor; byte 1 is its type (1 = device). Entries
        // that are not devices, or whose file is short or missing, are skipped.
        std::uint8_t d[12] = {};
        if (!in.read(reinterpret_cast<char*>(d), sizeof d) || d[1] != 1) continue;
        char vendor[8], product[8];
        // idVendor (bytes 8-9) and idProduct (bytes 10-11) are little-endian, so the high byte is
        // printed first: d[8] = 0x34, d[9] = 0x12 gives "1234", the form sysfs uses.
        std::snprintf(vendor, sizeof vendor, "%02x%02x", d[9], d[8]);
        std::snprintf(product, sizeof product, "%02x%02x", d[11], d[10]);
        // Compares the buffer's text with the vendor id, not pointers.
        if (vendor != kPanelVendor) continue;
        out.push_back({product, "bus " + word(entry.path() / "busnum") + " address " +
                                    word(entry.path() / "devnum")});
    }
    return out;
}

// USB panels present but neither attached nor refused by the host (which names those itself):
// an id it does not watch for, or one it never heard of (the udev rule, permissions).
void UnattachedSteps(const std::vector<std::string>& panels,
                     const std::vector<std::string>& refused,
                     const std::vector<std::string>& watched, std::vector<DoctorStep>& steps) {
    // How many attached instances the host reported per product id; a count lets two identical
    // panels each consume one entry.
    std::map<std::string, int> attached;  // by product id
    for (std::string path : panels) {
        // Instance paths may be upper case; lowering them lets "VID_"/"PID_" match. Example:
        // "usb\vid_xxxx&pid_00a1\..." with the panel vendor counts one for "00a1".
        std::transform(path.begin(), path.end(), path.begin(), ::tolower);
        const std::size_t at = path.find("pid_");
        if (path.find("vid_" + std::string(kPanelVendor)) != std::string::npos &&
            at != std::string::npos)
            ++attached[path.substr(at + 4, 4)];
    }
    for (const PresentPanel& p : PresentPanels()) {
        const std::string id = std::string(kPanelVendor) + ":" + p.product;
        // Refused lines begin with the panel's location and a space; those panels are skipped here
        // because Diagnose reports each refusal itself.
        if (std::any_of(refused.begin(), refused.end(),
                        [&](const std::string& r) { return r.rfind(p.location + " ", 0) == 0; }))
            continue;
        // The host's "watch" lines are compared in "vendor:product" form, the same form built in
        // id.
        if (std::find(watched.begin(), watched.end(), id) == watched.end()) {
            steps.push_back({"panels", false,
                             "USB panel " + id + " on " + p.location +
                                 " is not among the ids the host watches for",
                             "add " + id +
                                 " to the service's --usb list (sudo systemctl edit "
                                 "nvchost) and to the udev rule"});
        } else if (attached[p.product] > 0) {
            // Consumes one attached entry, so a second panel of the same product without its own
            // entry falls to the "not attached" branch.
            --attached[p.product];
        } else {
            steps.push_back(
                {"panels", false,
                 "USB panel " + id + " on " + p.location + " is present but not attached",
                 "check the udev rule (group nvc, crw-rw----) and replug, or sudo "
                 "udevadm trigger --subsystem-match=usb"});
        }
    }
}

// A REG_DWORD of a panel's key, `fallback` when it has none.
std::int32_t Dword(registry::Store& store, const registry::Key& key, std::string_view name,
                   std::int32_t fallback) {
    // Only a value of exactly 4 bytes counts; a failed query or any other size gives `fallback`.
    // The bytes are little-endian: 01 00 00 00 is 1.
    registry::Value v;
    if (store.QueryValue(key, name, v) != ERROR_SUCCESS || v.data.size() != 4) return fallback;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) n |= std::uint32_t(v.data[i]) << (8 * i);
    return static_cast<std::int32_t>(n);
}

// Whether the centre of the panel's output rectangle (absolute units: 0..65535 spans the
// primary display) lies on one of the session's displays.
DoctorStep DisplayStep(const std::string& which, registry::Store& store, const registry::Key* key) {
    // Without the session's display list there is nothing to compare, so the step passes as "not
    // checked" instead of failing.
    const auto displays = SessionDisplays();
    if (!displays)
        return {"display", true, which + ": not checked, this session has no X display", ""};
    auto value = [&](std::string_view name, std::int32_t fallback) {
        // With no key every value takes its fallback, which describes the full 0..65535 rectangle.
        return double(key ? Dword(store, *key, name, fallback) : fallback);
    };
    // The first display of the list is treated as the primary that absolute units are scaled to.
    const DisplayRect& primary = displays->front();
    // The rectangle's centre in absolute units, scaled to primary pixels. With the fallbacks: (0 +
    // 65535) / 2 = 32767.5, times 1920 / 65536 is about 960 on a 1920-wide primary.
    const double px =
        (value("OffsetX", 0) + value("ScrMaxResX", 65535)) / 2 * primary.width / 65536;
    const double py =
        (value("OffsetY", 0) + value("ScrMaxResY", 65535)) / 2 * primary.height / 65536;
    // Half-open containment: a point on a display's right or bottom edge belongs to the next
    // display.
    for (const DisplayRect& d : *displays)
        if (px >= d.left && px < d.left + d.width && py >= d.top && py < d.top + d.height)
            return {"display", true,
                    which + ": its display is in this session's layout (" +
                        std::to_string(d.width) + "x" + std::to_string(d.height) + " at " +
                        std::to_string(d.left) + "," + std::to_string(d.top) + ")",
                    ""};
    // No display contains the centre.
    return {"display", false,
            which + ": the display it was set up for is not in this session's layout",
            "choose its display again in Nelvacorde2 (Display page) and calibrate"};
}

// "alice (1000) pid 4242": who holds the gate, from a status line "UID PID".
std::string HolderText(const std::string& line) {
    // A line that does not parse as "UID PID" is shown unchanged. Example: "1000 4242" becomes
    // "<name> (1000) pid 4242", or "uid 1000 pid 4242" when the uid has no password entry.
    std::istringstream in(line);
    uid_t uid = 0;
    long pid = 0;
    if (!(in >> uid >> pid)) return line;
    const passwd* pw = getpwuid(uid);
    const std::string who = pw ? std::string(pw->pw_name) + " (" + std::to_string(uid) + ")"
                               : "uid " + std::to_string(uid);
    return who + " pid " + std::to_string(pid);
}

// The logon gate: its setting, and from the host whether it is open now and who holds it.
DoctorStep GateStep(const std::string& status) {
    registry::Error error = 0;
    std::string message;
    // LogonSecurity is read from the service key's default subkey; a store that does not open, a
    // missing key or value, or 0 all count as not set, so pointer input is treated as flowing.
    auto store = registry::OpenHiveStore(registry::Hive::LocalMachine, error, message);
    registry::Key key;
    const bool set = store &&
                     store->OpenKey(store->Root(registry::Hive::LocalMachine),
                                    std::string(kServiceKeyPath) + std::string(kDefaultSubkey),
                                    key) == ERROR_SUCCESS &&
                     Dword(*store, key, "LogonSecurity", 0) != 0;
    if (!set) return {"gate", true, "the logon gate is not set: pointer input flows", ""};
    // Open only when the status has exactly one "gate" line and it reads "open"; a missing line or
    // any other value counts as closed.
    if (LinesStartingWith(status, "gate") != std::vector<std::string>{"open"})
        return {"gate", false,
                "the logon gate is set and closed, nobody holds it: the pointer waits",
                "open it for this session: Nelvacorde2 /logon (or nvctl touch enable)"};
    std::string holders;
    // The first holder is introduced with ", held by " and the rest are comma-joined, so no holder
    // lines leave just "set and open".
    for (const std::string& h : LinesStartingWith(status, "holder"))
        holders += (holders.empty() ? ", held by " : ", ") + HolderText(h);
    return {"gate", true, "the logon gate is set and open" + holders, ""};
}

// Per attached panel, by its identifier: its calibration and its display.
void PanelSteps(const std::vector<std::string>& panels, std::vector<DoctorStep>& steps) {
    registry::Error error = 0;
    std::string message;
    // One failed store open gives one failing step and no per-panel steps at all.
    auto store = registry::OpenHiveStore(registry::Hive::LocalMachine, error, message);
    if (!store) {
        steps.push_back({"calibration", false, message,
                         "the settings cannot be read: see the access step's group"});
        return;
    }
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const std::string& instance = panels[i];
        // The instance path becomes its registry key: the device prefix plus the instance from
        // kInstancePrefixLength on; a shorter instance is used as-is.
        const std::string key =
            instance.size() > kInstancePrefixLength
                ? std::string(kDeviceSubkeyPrefix) + instance.substr(kInstancePrefixLength)
                : instance;
        registry::Key k;
        const bool known = store->OpenKey(store->Root(registry::Hive::LocalMachine),
                                          std::string(kServiceKeyPath) + key, k) == ERROR_SUCCESS;
        // A panel whose key does not open is read as calib_mode::kNone and judged by the same
        // range check.
        const std::int32_t calibMode =
            known ? Dword(*store, k, "CalibMode", calib_mode::kNone) : calib_mode::kNone;
        const std::string which = "panel " + std::to_string(i) + " (" + key + ")";
        // Only modes from kNinePoints to kFourPoints count as calibrated; any other value is
        // reported with its number.
        if (calibMode < calib_mode::kNinePoints || calibMode > calib_mode::kFourPoints)
            steps.push_back(
                {"calibration", false,
                 which + " is not calibrated (CalibMode " + std::to_string(calibMode) + ")",
                 "calibrate: start Nelvacorde2 and press \"Calib.\""});
        else
            steps.push_back({"calibration", true,
                             which + ": " +
                                 (calibMode == calib_mode::kNinePoints         ? "9"
                                  : calibMode == calib_mode::kTwentyFivePoints ? "25"
                                                                               : "4") +
                                 "-point calibration",
                             ""});
        // The display check runs even for an uncalibrated panel; without a key it gets nullptr, so
        // DisplayStep uses its defaults.
        steps.push_back(DisplayStep(which, *store, known ? &k : nullptr));
    }
}

// A variable of a process's environment; empty when it has none or the process is gone.
std::string EnvironmentOf(const std::filesystem::path& process, const std::string& name) {
    // environ holds NUL-separated NAME=value entries; when the file cannot be read (another user's
    // process, or one that has ended) the loop runs zero times and the result is empty.
    std::ifstream in(process / "environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    return {};
}

// The utility's agent in this session: a Nelvacorde2 process of this user in the same login
// session (XDG_SESSION_ID), or on the same display when there is no session id.
DoctorStep AgentStep() {
    // The session is matched by XDG_SESSION_ID, or by DISPLAY when that is unset or empty; the
    // same variable name is then looked up in each candidate process.
    std::string sessionKey = "XDG_SESSION_ID";
    const char* session = std::getenv("XDG_SESSION_ID");
    if (!session || !*session) {
        sessionKey = "DISPLAY";
        session = std::getenv("DISPLAY");
    }
    if (!session || !*session)
        return {"agent", false, "this is no desktop session (neither XDG_SESSION_ID nor DISPLAY)",
                "run nvctl doctor in the desktop session that uses the panel"};
    std::error_code ec;
    // Numeric names under /proc are processes, and the owner of /proc/PID is the process's uid, so
    // only this user's processes are examined.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != getuid()) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string argv0;
        // The first NUL-terminated field of cmdline is argv[0]; comparing only its file name
        // matches the agent from any install path. The first match ends the scan.
        std::getline(in, argv0, '\0');
        if (std::filesystem::path(argv0).filename() == "Nelvacorde2" &&
            EnvironmentOf(entry.path(), sessionKey) == session)
            return {"agent", true, "Nelvacorde2 runs in this session (pid " + pid + ")", ""};
    }
    return {"agent", false, "the utility's agent is not running in this session",
            "start it: Nelvacorde2 /logon &"};
}

// The agent's autostart entry: installed, and not turned off in the user's startup settings.
DoctorStep AutostartStep() {
    const std::string name = "autostart/Nelvacorde2-logon.desktop";
    // An entry is off when it has one of these two lines exactly; other spellings or spaces do not
    // count.
    auto hidden = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
        return false;
    };
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // The user's config folder is XDG_CONFIG_HOME, else $HOME/.config; with HOME unset too it
    // becomes "/.config".
    const std::filesystem::path user =
        std::filesystem::path(configHome ? configHome
                                         : std::string(home ? home : "") + "/.config") /
        name;
    std::error_code ec;
    // A user entry that turns the agent off overrides every system entry; a user entry that leaves
    // it on does not count as installed, because only the system folders are checked below.
    if (std::filesystem::exists(user, ec) && hidden(user))
        return {"autostart", false, user.string() + " turns the agent off at logon",
                "turn it on in the desktop's startup settings, or delete " + user.string()};
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    // XDG_CONFIG_DIRS is a colon-separated list, /etc/xdg when unset or empty; the first folder
    // with an entry that is not off passes, and an entry that is off just moves on to the next
    // folder.
    std::istringstream list(dirs && *dirs ? dirs : "/etc/xdg");
    for (std::string dir; std::getline(list, dir, ':');) {
        const auto system = std::filesystem::path(dir) / name;
        if (std::filesystem::exists(system, ec) && !hidden(system))
            return {"autostart", true, "the agent starts at logon (" + system.string() + ")", ""};
    }
    return {"autostart", false, "no autostart entry of the agent",
            "reinstall the package: it puts Nelvacorde2-logon.desktop into /etc/xdg/autostart"};
}

}  // namespace

// Steps run in chain order and stop at the first broken link; the agent check runs once up front,
// and agentSteps appends it and the autostart step and returns a copy of the list at each exit.
std::vector<DoctorStep> Diagnose() {
    std::vector<DoctorStep> steps;
    const std::string path = channel::ClientSocketPath();
    const std::string where = Where(path);
    const DoctorStep agent = AgentStep();
    auto agentSteps = [&] {
        steps.push_back(agent);
        steps.push_back(AutostartStep());
        return steps;
    };
    struct stat st {};
    const bool seen = ::stat(path.c_str(), &st) == 0;
    // EACCES means the socket's folder blocks the lookup, so the socket may still exist; the
    // connect attempt below then sorts out access. Any other stat failure means there is no
    // socket.
    if (!seen && errno != EACCES) {
        steps.push_back({"socket", false, "no control socket at " + path + " (" + where + ")",
                         std::getenv("NVC_DEVICE_DIR")
                             ? "start nvchost with this NVC_DEVICE_DIR, or unset it"
                             : "start the driver host: sudo systemctl enable --now nvchost"});
        return agentSteps();
    }
    steps.push_back({"socket", true,
                     path + " (" + where + (seen ? ")" : "; its folder is closed to you)"), ""});

    std::uint32_t error = 0;
    auto client = channel::Client::Connect(path, &error);
    // The connection error picks the step: refused access is explained from the socket's group, a
    // foreign owner is named, and any other failure means a socket file with nobody listening.
    if (!client && error == ERROR_ACCESS_DENIED) {
        steps.push_back(AccessRefused(path));
        return agentSteps();
    }
    if (!client && error == ERROR_INVALID_OWNER) {
        steps.push_back({"access", false, path + " is served by a user other than root or you",
                         "unset NVC_DEVICE_DIR, or stop that user's host"});
        return agentSteps();
    }
    if (!client) {
        steps.push_back({"access", true, "may use the socket", ""});
        steps.push_back({"host", false, "no driver host answers at " + path + " (a stale socket)",
                         "restart the driver host: sudo systemctl restart nvchost"});
        return agentSteps();
    }
    steps.push_back({"access", true, "may use the socket", ""});

    // The status request is bounded by kStatusTimeoutMs, so a hung host cannot stall the check.
    const channel::Message answer =
        client->Call(channel::MakeRequest(channel::Kind::Status), kStatusTimeoutMs);
    const std::string status(answer.data.begin(), answer.data.end());
    // A timeout is told apart from a host that refuses the Status request.
    if (!NT_SUCCESS(answer.status)) {
        steps.push_back({"host", false,
                         answer.status == STATUS_IO_TIMEOUT
                             ? "the driver host did not answer within 2 s"
                             : "the driver host does not report its state (an older version?)",
                         "restart the driver host: sudo systemctl restart nvchost"});
        return agentSteps();
    }
    steps.push_back({"host", true, "the driver host answers", ""});

    const auto panels = LinesStartingWith(status, "panel");
    const auto refused = LinesStartingWith(status, "refused");
    // The host's "panel", "refused" and "watch" lines are compared with the devices sysfs shows.
    UnattachedSteps(panels, refused, LinesStartingWith(status, "watch"), steps);
    // Refusals come after the unattached panels; the fix depends on whether the host's line
    // mentions "busy".
    for (const std::string& r : refused)
        steps.push_back({"panels", false, "USB panel on " + r,
                         r.find("busy") != std::string::npos
                             ? "another program holds the panel: stop it, then replug the panel"
                             : "check the udev rule (group nvc, crw-rw----) and replug, or sudo "
                               "udevadm trigger --subsystem-match=usb"});
    // The last step is "host" unless panel problems were just added, so "no panel is attached"
    // appears only when nothing else already explains the missing panels.
    if (panels.empty() && steps.back().name != "panels")
        steps.push_back({"panels", false, "no panel is attached",
                         "plug the panel in; one with another product id needs it in the "
                         "service's --usb list (sudo systemctl edit nvchost)"});
    else if (!panels.empty())
        steps.push_back({"panels", true, std::to_string(panels.size()) + " attached", ""});

    const auto output = LinesStartingWith(status, "output");
    // Only the first "output" line counts; with none the name is "?".
    const std::string name = output.empty() ? "?" : output.front();
    // Only "log" fails; "uinput" gets its own text and any other name is reported as an X display.
    if (name == "log")
        steps.push_back({"output", false,
                         "pointer records go to the host's log: nothing moves the pointer",
                         "load uinput (sudo modprobe uinput) and restart the host, or run it "
                         "with --output xtest in an X session"});
    else
        steps.push_back({"output", true,
                         name == "uinput" ? "uinput: a kernel input device, for X11 and Wayland"
                                          : name + ": the X display",
                         ""});
    // The gate and the per-panel checks need only the status text and the registry, so they run
    // after the host has answered.
    steps.push_back(GateStep(status));
    PanelSteps(panels, steps);
    return agentSteps();
}

// Text mode pads each name to 12 columns and appends the fix only to failing steps; JSON mode
// writes all four fields of every step. An empty list prints nothing (or "[]") and returns 0.
int ReportDiagnosis(const std::vector<DoctorStep>& steps, bool json, std::ostream& out) {
    bool allOk = true;
    if (json) out << "[";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const DoctorStep& s = steps[i];
        allOk = allOk && s.ok;
        if (json) {
            out << (i ? "," : "") << "{\"step\":" << JsonString(s.name)
                << ",\"ok\":" << (s.ok ? "true" : "false") << ",\"detail\":" << JsonString(s.detail)
                << ",\"fix\":" << JsonString(s.fix) << "}";
        } else {
            out << std::left << std::setw(12) << s.name << (s.ok ? "OK    " : "FAIL  ") << s.detail
                << (s.ok ? "" : "; " + s.fix) << "\n";
        }
    }
    if (json) out << "]\n";
    return allOk ? 0 : 1;
}

}  // namespace nvc::nvctl
