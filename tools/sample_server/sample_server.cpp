// A small HTTP server on 127.0.0.1 that serves one folder, for the demo and
// the benchmarks. Prints "port <n>" once it listens; runs until killed.
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string folder;
    int port = 0;
    int latencyMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
        else if (a == "--latency-ms" && i + 1 < argc) latencyMs = std::atoi(argv[++i]);
        else if (folder.empty()) folder = a;
        else {
            std::cerr << "usage: torvane-sample-server FOLDER [--port N] [--latency-ms N]\n";
            return 2;
        }
    }
    if (folder.empty()) {
        std::cerr << "usage: torvane-sample-server FOLDER [--port N] [--latency-ms N]\n";
        return 2;
    }

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // As real servers do (nginx's tcp_nodelay): without it a kept-alive
    // connection waits for the peer's delayed ACK on every answer.
    server.set_tcp_nodelay(true);
    if (!server.set_mount_point("/", folder)) {
        std::cerr << "torvane-sample-server: cannot serve " << folder << "\n";
        return 1;
    }
    if (latencyMs > 0) {
        server.set_pre_routing_handler([latencyMs](const httplib::Request&, httplib::Response&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    if (port == 0) port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port)) port = -1;
    if (port <= 0) {
        std::cerr << "torvane-sample-server: cannot listen\n";
        return 1;
    }
    std::cout << "port " << port << std::endl;
    server.listen_after_bind();
    return 0;
}
