// vellomar_devserver: the loopback API server that `scripts/run` starts.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <iostream>
#include <string>

#include "dev_server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char** argv)
{
    int port = 8787;
    std::string assets;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--assets") == 0 && i + 1 < argc) {
            assets = argv[++i];
        } else {
            std::cerr << "usage: vellomar_devserver [--port N] [--assets FOLDER]\n";
            return 2;
        }
    }
    vellomar::devserver::DevServer server;
    if (!assets.empty())
        server.setAssetsFolder(assets);
    server.setEchoLog(true);
    try {
        port = server.start(port);
    } catch (const std::exception& e) {
        std::cerr << "vellomar_devserver: " << e.what() << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "vellomar_devserver listening on " << server.baseUrl() << std::endl;
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    return 0;
}
