// vellomar_devserver: the loopback API server that `scripts/run` starts.
#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "dev_server.h"

namespace {
// Set by the signal handler and polled by main. A volatile std::sig_atomic_t is the one type a
// handler may portably write.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

// Exit status 2 marks wrong arguments, apart from the 1 returned when the server fails to start.
int usage()
{
    std::cerr << "usage: vellomar_devserver [--port N] [--assets FOLDER] [--data FILE]\n"
                 "  --data FILE  keep accounts, sessions and stages in FILE (SQLite), so that they\n"
                 "               outlive a restart; without it they are kept in memory only\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    // Qt SQL loads its SQLite driver through the application object.
    QCoreApplication app(argc, argv);
    // This is the port used when --port is not given.
    int port = 8787;
    std::string assets;
    std::string data;
    for (int i = 1; i < argc; ++i) {
        // An option given as the last argument has no value, so it falls through to the usage
        // branch.
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            // The whole argument must be the number: "abc" is no port 0.
            const char* text = argv[++i];
            const char* end = text + std::strlen(text);
            const auto [stop, error] = std::from_chars(text, end, port);
            // A value outside int range fails through error, and an empty value fails through end
            // == text.
            if (error != std::errc() || stop != end || end == text)
                return usage();
        } else if (std::strcmp(argv[i], "--assets") == 0 && i + 1 < argc) {
            assets = argv[++i];
        } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data = argv[++i];
        } else {
            return usage();
        }
    }
    // The range check comes after parsing, so "-1" and "70000" parse but are refused here.
    if (port < 0 || port > 65535)
        return usage();
    vellomar::devserver::DevServer server;
    if (!assets.empty())
        server.setAssetsFolder(assets);
    server.setEchoLog(true);
    try {
        if (!data.empty())
            server.openDataFile(data);
        port = server.start(port);
    } catch (const std::exception& e) {
        std::cerr << "vellomar_devserver: " << e.what() << "\n";
        // The extra hint is chosen by the words in the reason text; every other failure prints
        // only the message.
        if (std::strstr(e.what(), "in use"))
            std::cerr << "vellomar_devserver: stop the other server, or start this one with --port N\n";
        return 1;
    }
    // The handlers are installed only after the server has started, so a signal before then ends
    // the process in the default way.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!data.empty())
        std::cout << "vellomar_devserver keeps its data in " << data << "\n";
    else
        std::cout << "vellomar_devserver keeps its data in memory only\n";
    std::cout << "vellomar_devserver listening on " << server.baseUrl() << std::endl;
    // Polling in 100 ms steps notices a signal within about that time. stop then runs on the main
    // thread rather than inside the handler.
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    return 0;
}
