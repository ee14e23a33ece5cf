// Peak memory of the program while it takes in and refuses one hostile
// server answer of about 64 MiB (the answer cap), as a stage answer, a
// catalogue and a list page. The answer comes over loopback HTTP from a
// server in a child process, so only the receiving side is measured.
//
//   hostile_answer_bench [SHAPE...]
//
// SHAPE is one of: deep-arrays (64 MiB of "["), deep-objects ({"a": ...),
// empty-arrays ([[],[],...]), zeros ([0,0,...]), many-keys ({"k0":0,...}),
// or none (the set-up alone). Each shape runs in a fresh process and prints
// its peak resident memory (VmHWM), what the readers said and how long they
// took. Without arguments every shape runs.
#include "core/api/api_json.h"
#include "core/api/http_transport.h"
#include "features/library/data/api_prop_library_repository.h"
#include "features/stages/data/stage_api_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <httplib.h>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "process_memory.h"

namespace {

using namespace vellomar;
using bench::peakKiB;

// Under the transport's cap of 64 MiB.
constexpr std::size_t kAnswerBytes = 64 * 1024 * 1024 - 4096;

std::string makeAnswer(const std::string& shape)
{
    std::string body;
    body.reserve(kAnswerBytes + 16);
    if (shape == "deep-arrays") {
        body.assign(kAnswerBytes, '[');
    } else if (shape == "deep-objects") {
        while (body.size() + 5 <= kAnswerBytes)
            body += "{\"a\":";
    } else if (shape == "empty-arrays" || shape == "zeros") {
        const std::string item = shape == "zeros" ? "0" : "[]";
        body += '[';
        while (body.size() + item.size() + 2 <= kAnswerBytes) {
            if (body.size() > 1)
                body += ',';
            body += item;
        }
        body += ']';
    } else if (shape == "many-keys") {
        body += '{';
        for (int i = 0; body.size() + 24 <= kAnswerBytes; ++i)
            body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        body += '}';
    } else {
        body = "{}";
    }
    return body;
}

// Serves `shape` at "/answer" until killed; writes its port to `portPipe`.
[[noreturn]] void serve(const std::string& shape, int portPipe)
{
    const std::string body = makeAnswer(shape);
    httplib::Server server;
    server.Get("/answer", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body.data(), body.size(), "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        ::_exit(1);
    ::close(portPipe);
    server.listen_after_bind();
    ::_exit(0);
}

template <class Read>
void report(const char* reader, Read read)
{
    QElapsedTimer timer;
    timer.start();
    std::string outcome = "read";
    try {
        read();
    } catch (const std::exception& e) {
        outcome = e.what();
    }
    std::printf("  %-12s %6lld ms  %s\n", reader, static_cast<long long>(timer.elapsed()), outcome.c_str());
}

QCoro::Task<void> measure(int port, const std::string& shape)
{
    QNetworkAccessManager network;
    const long setUp = peakKiB();
    TransferLimits limits;
    limits.receiveTimeoutMs = 60'000;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/answer").arg(port)));
    // The whole 64 MiB on the wire: a compressed answer this regular would be
    // refused by Qt's decompression check before any of it is read.
    request.setRawHeader("Accept-Encoding", "identity");
    QElapsedTimer timer;
    timer.start();
    QByteArray body;
    try {
        body = (co_await sendNetworkRequest(network, request, "GET", {}, limits, QDeadlineTimer(QDeadlineTimer::Forever),
                                         QStringLiteral("/answer"))).body;
    } catch (const std::exception& e) {
        std::printf("%s: the request failed: %s\n", shape.c_str(), e.what());
        co_return;
    }
    const long received = peakKiB();
    std::printf("%s: %lld bytes in %lld ms\n", shape.c_str(), static_cast<long long>(body.size()),
        static_cast<long long>(timer.elapsed()));
    report("stage", [&] { decodeStageResponse(body, QStringLiteral("s-1")); });
    report("catalogue", [&] { decodeServerCatalog(body, true); });
    report("list page", [&] { decodeStageListPage(body); });
    std::printf("  peak resident memory: %ld KiB after set-up, %ld KiB after receiving, %ld KiB at the end\n", setUp,
        received, peakKiB());
}

int runShape(const std::string& shape)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 1;
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(pipeEnds[0]);
        serve(shape, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    int port = 0;
    if (::read(pipeEnds[0], &port, sizeof port) != sizeof port)
        return 1;
    int argc = 1;
    char name[] = "hostile_answer_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [&] {
        [](int p, std::string s) -> QCoro::Task<void> {
            co_await measure(p, s);
            QCoreApplication::quit();
        }(port, shape);
    });
    app.exec();
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2)
        return runShape(argv[1]);
    std::vector<std::string> shapes;
    for (int i = 1; i < argc; ++i)
        shapes.emplace_back(argv[i]);
    if (shapes.empty())
        shapes = {"none", "deep-arrays", "deep-objects", "empty-arrays", "zeros", "many-keys"};
    // One fresh process per shape, so each peak is its own.
    for (const std::string& shape : shapes) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0)
            ::execl("/proc/self/exe", argv[0], shape.c_str(), nullptr);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return 0;
}
