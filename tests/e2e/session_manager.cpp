// A session manager as small as the protocol allows, for the tests: it listens on a local ICE
// socket and tells on its standard output what its one client does. Driven line by line on its
// standard input:
//   out "address <SESSION_MANAGER value>"  once it listens
//   out "registered"                       when the client has registered
//   in  "save-for-logout"                  sends SaveYourself as a logout does (save both local
//                                          and global state, shutdown, no interaction)
//   out "saved <1|0>"                      when the client says it has saved (with its verdict)
//   in  "die"                              tells the client to end
//   out "closed"                           when the client has closed its connection

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

SmsConn client = nullptr;
std::vector<IceConn> connections;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Status registerClient(SmsConn connection, SmPointer, char* previousId)
{
    std::free(previousId);
    char* id = SmsGenerateClientID(connection);
    const Status status = SmsRegisterClientReply(connection, id);
    std::free(id);
    client = connection;
    say("registered");
    return status;
}

void interactRequest(SmsConn connection, SmPointer, int)
{
    SmsInteract(connection);
}

void interactDone(SmsConn, SmPointer, Bool) { }

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) { }

void saveYourselfPhase2Request(SmsConn connection, SmPointer)
{
    SmsSaveYourselfPhase2(connection);
}

void saveYourselfDone(SmsConn, SmPointer, Bool success)
{
    say(success ? "saved 1" : "saved 0");
}

void closeConnection(SmsConn connection, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(connection);
    SmsCleanUp(connection);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (*it == ice) {
            connections.erase(it);
            break;
        }
    }
    if (connection == client)
        client = nullptr;
    say("closed");
}

void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn connection, SmPointer)
{
    SmsReturnProperties(connection, 0, nullptr);
}

Status newClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    std::memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask
        | SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask
        | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    return 1;
}

// Only clients of this machine's test: no authentication data to hand around.
Bool anyHost(char*)
{
    return True;
}

} // namespace

int main()
{
    char error[256] = "";
    if (!SmsInitialize("noctavel-tests", "1.0", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    std::vector<IceListenObj> local;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], anyHost);
        char* id = IceGetListenConnectionString(listeners[i]);
        if (std::strncmp(id, "local/", 6) == 0)
            local.push_back(listeners[i]);
        std::free(id);
    }
    if (local.empty()) {
        std::fprintf(stderr, "no local ICE transport\n");
        return 1;
    }
    char* address = IceComposeNetworkIdList(int(local.size()), local.data());
    say(std::string("address ") + address);
    std::free(address);

    std::string input;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({ STDIN_FILENO, POLLIN, 0 });
        for (IceListenObj listener : local)
            fds.push_back({ IceGetListenConnectionNumber(listener), POLLIN, 0 });
        // The connections polled now; accepting one below adds to the list.
        const std::vector<IceConn> polled = connections;
        for (IceConn connection : polled)
            fds.push_back({ IceConnectionNumber(connection), POLLIN, 0 });
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;

        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char bytes[256];
            const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
            if (got <= 0)
                return 0;
            input.append(bytes, size_t(got));
            for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string command = input.substr(0, end);
                input.erase(0, end + 1);
                if (command == "save-for-logout" && client)
                    SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
                else if (command == "die" && client)
                    SmsDie(client);
            }
        }
        size_t at = 1;
        for (IceListenObj listener : local) {
            if (fds[at++].revents & POLLIN) {
                IceAcceptStatus status;
                IceConn connection = IceAcceptConnection(listener, &status);
                if (!connection)
                    continue;
                IceConnectStatus state;
                while ((state = IceConnectionStatus(connection)) == IceConnectPending)
                    IceProcessMessages(connection, nullptr, nullptr);
                if (state == IceConnectAccepted)
                    connections.push_back(connection);
                else
                    IceCloseConnection(connection);
            }
        }
        for (IceConn connection : polled) {
            if (fds[at++].revents & (POLLIN | POLLHUP)) {
                if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError) {
                    IceSetShutdownNegotiation(connection, False);
                    IceCloseConnection(connection);
                    for (auto it = connections.begin(); it != connections.end(); ++it) {
                        if (*it == connection) {
                            connections.erase(it);
                            break;
                        }
                    }
                }
            }
        }
    }
}
