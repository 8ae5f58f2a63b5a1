// A small X session manager for end-to-end tests: it serves XSMP, prints the SESSION_MANAGER
// value first, then what its clients do ("registered", "save-done 1", "closed"), and takes
// one command a line on its input:
//   checkpoint     save yourself, no shutdown; then save complete
//   cancel-logout  save yourself for a shutdown; once done, shutdown cancelled
//   logout         save yourself for a shutdown; once done, die
// Every command goes to every registered client. No authentication: the test's own clients
// connect over the local transport only.
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// What a client is sent once it reports its save done; set by the last command sent to it.
enum class After { kSaveComplete, kShutdownCancelled, kDie };

struct Client {
    SmsConn conn;
    After after = After::kSaveComplete;
};

// Every accepted ICE connection, including those still in setup; clients holds only those that
// registered. main rebuilds its poll set from this list each turn.
std::vector<IceConn> iceConns;
std::vector<Client> clients;

// Null for a connection that never registered or has already closed.
Client* Find(SmsConn conn) {
    const auto it = std::find_if(clients.begin(), clients.end(),
                                 [conn](const Client& c) { return c.conn == conn; });
    return it == clients.end() ? nullptr : &*it;
}

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

// Any previous ID is discarded and a fresh one is always handed out; returning 1 accepts the
// registration.
Status RegisterClient(SmsConn conn, SmPointer, char* previousId) {
    if (previousId != nullptr) std::free(previousId);
    char* id = SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id);
    std::free(id);
    clients.push_back({conn});
    Say("registered");
    return 1;
}

// Interaction is granted at once.
void InteractRequest(SmsConn conn, SmPointer, int) {
    SmsInteract(conn);
}

void InteractDone(SmsConn, SmPointer, Bool) {}

// A save the client asks for itself is ignored; saves start only from commands.
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

// Phase 2 is granted at once.
void SaveYourselfPhase2Request(SmsConn conn, SmPointer) {
    SmsSaveYourselfPhase2(conn);
}

// The result is printed before the lookup, so the test sees it even for an unregistered
// connection. The follow-up depends on the command: after "logout", for example, the client is
// told to die.
void SaveYourselfDone(SmsConn conn, SmPointer, Bool success) {
    Say(std::string("save-done ") + (success ? "1" : "0"));
    Client* c = Find(conn);
    if (c == nullptr) return;
    switch (c->after) {
        case After::kSaveComplete:
            SmsSaveComplete(conn);
            break;
        case After::kShutdownCancelled:
            SmsShutdownCancelled(conn);
            break;
        case After::kDie:
            SmsDie(conn);
            break;
    }
}

// Only the SMS side is cleaned up here; the ICE connection leaves iceConns in main when
// IceProcessMessages reports it closed.
void CloseConnection(SmsConn conn, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    std::erase_if(clients, [conn](const Client& c) { return c.conn == conn; });
    SmsCleanUp(conn);
    Say("closed");
}

// Properties are not kept: each one and the array are freed.
void SetProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    std::free(props);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

// Always answers with no properties.
void GetProperties(SmsConn conn, SmPointer) {
    SmsReturnProperties(conn, 0, nullptr);
}

// Each new connection gets the same callbacks, and the mask enables every one of them; returning 1
// accepts the client.
Status NewClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
    cb->register_client.callback = RegisterClient;
    cb->interact_request.callback = InteractRequest;
    cb->interact_done.callback = InteractDone;
    cb->save_yourself_request.callback = SaveYourselfRequest;
    cb->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
    cb->save_yourself_done.callback = SaveYourselfDone;
    cb->close_connection.callback = CloseConnection;
    cb->set_properties.callback = SetProperties;
    cb->delete_properties.callback = DeleteProperties;
    cb->get_properties.callback = GetProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    return 1;
}

// Used both for SmsInitialize and as each local listener's host check.
Bool AcceptAnyHost(char*) {
    return True;
}

// The command is checked inside the loop over clients, so with no clients nothing happens, and an
// unknown command is reported once per registered client. The shutdown flag is True only for
// cancel-logout and logout.
void Command(const std::string& line) {
    for (Client& c : clients) {
        if (line == "checkpoint") {
            c.after = After::kSaveComplete;
            SmsSaveYourself(c.conn, SmSaveBoth, False, SmInteractStyleAny, False);
        } else if (line == "cancel-logout" || line == "logout") {
            c.after = line == "logout" ? After::kDie : After::kShutdownCancelled;
            SmsSaveYourself(c.conn, SmSaveBoth, True, SmInteractStyleAny, False);
        } else {
            std::cerr << "xsmp_manager: unknown command " << line << "\n";
        }
    }
}

// A client that goes away is dropped from the loop; the library's default would end the
// program.
void IgnoreIoError(IceConn) {}

}  // namespace

int main() {
    // Installed before any connection exists.
    IceSetIOErrorHandler(IgnoreIoError);
    char error[256] = "";
    if (!SmsInitialize("nvc-test", "1.0", NewClient, nullptr, AcceptAnyHost, sizeof error, error)) {
        std::cerr << "xsmp_manager: " << error << "\n";
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::cerr << "xsmp_manager: " << error << "\n";
        return 1;
    }
    // Only the local transport: the test's clients are on this machine.
    std::vector<IceListenObj> local;
    // Only listeners whose connection string starts with "local/" are kept.
    for (int i = 0; i < count; ++i) {
        char* id = IceGetListenConnectionString(listeners[i]);
        if (std::strncmp(id, "local/", 6) == 0) {
            IceSetHostBasedAuthProc(listeners[i], AcceptAnyHost);
            local.push_back(listeners[i]);
        }
        std::free(id);
    }
    if (local.empty()) {
        std::cerr << "xsmp_manager: no local transport\n";
        return 1;
    }
    // The network ID list is printed before anything else, so it is the first line the test reads.
    char* ids = IceComposeNetworkIdList(static_cast<int>(local.size()), local.data());
    Say(ids);
    std::free(ids);

    std::string input;
    for (;;) {
        // The poll set is rebuilt each turn in a fixed order: stdin at 0, then the listeners, then
        // iceConns; the index arithmetic below depends on that order.
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (IceListenObj l : local) fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
        for (IceConn c : iceConns) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;

        if (fds[0].revents != 0) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) return 0;  // the test has gone
            input.append(buffer, static_cast<std::size_t>(n));
            // Only complete lines are run; a partial line stays in input, so "check" followed by
            // "point\n" gives one command.
            for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                Command(input.substr(0, end));
                input.erase(0, end + 1);
            }
        }
        for (std::size_t i = 0; i < local.size(); ++i) {
            if (fds[1 + i].revents == 0) continue;
            IceAcceptStatus status;
            IceConn conn = IceAcceptConnection(local[i], &status);
            if (conn == nullptr) continue;
            // The connection's own setup runs through the messages below.
            iceConns.push_back(conn);
        }
        // The loop stops at fds.size(), so connections accepted this turn have no entry yet and
        // wait for the next turn.
        const std::size_t first = 1 + local.size();
        std::vector<IceConn> gone;    // to be closed here
        std::vector<IceConn> closed;  // closed by the library already
        for (std::size_t i = 0; i + first < fds.size(); ++i) {
            if (fds[first + i].revents == 0) continue;
            IceConn conn = iceConns[i];
            // A connection still in setup is dropped only when it is rejected or fails.
            if (IceConnectionStatus(conn) == IceConnectPending) {
                IceProcessMessages(conn, nullptr, nullptr);
                if (IceConnectionStatus(conn) == IceConnectRejected ||
                    IceConnectionStatus(conn) == IceConnectIOError)
                    gone.push_back(conn);
                continue;
            }
            const IceProcessMessagesStatus status = IceProcessMessages(conn, nullptr, nullptr);
            if (status == IceProcessMessagesIOError) gone.push_back(conn);
            if (status == IceProcessMessagesConnectionClosed) closed.push_back(conn);
        }
        // Removal waits until after the loop, so iceConns[i] matches its poll entry throughout the
        // loop.
        for (IceConn conn : closed) std::erase(iceConns, conn);
        for (IceConn conn : gone) {
            std::erase(iceConns, conn);
            // Shutdown negotiation is turned off so the connection closes without waiting on its
            // peer.
            IceSetShutdownNegotiation(conn, False);
            IceCloseConnection(conn);
        }
    }
}
