/*
 * Locates and reads fixtures, keeps scratch directories and starts outside programs for the
 * suites. A fixture's relative path is joined to the compiled-in CORVANE_FIXTURES root and read
 * whole, throwing when the file cannot be opened. The Python module probe first checks for the
 * interpreter, then goes through run, which forks the program, feeds its input from a second child
 * and drains the merged output before reaping both.
 */
#include "support/TestSupport.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace corvane::test {

std::filesystem::path fixturePath(std::string_view relative) {
    return std::filesystem::path(CORVANE_FIXTURES) / std::string(relative);
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string fixture(std::string_view relative) { return readFile(fixturePath(relative)); }

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("corvane-test-" + std::to_string(rd()));
        // create_directory returns false when the name already exists, so the loop draws another
        // number; other failures throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
    auto p = path_ / std::string(name);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

bool haveTool(std::string_view tool) {
    std::string t(tool);
    if (!t.empty() && t[0] == '/') return access(t.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + t).c_str(), X_OK) == 0) return true;
    return false;
}

bool havePythonModules(std::string_view modules) {
    if (!haveTool("/usr/bin/python3")) return false;
    std::string code;
    std::stringstream ss{std::string(modules)};
    std::string m;
    while (ss >> m) code += "import " + m + "\n";
    // A failed import raises, which makes Python exit with a nonzero status.
    return run({"/usr/bin/python3", "-c", code}).status == 0;
}

CommandResult run(std::initializer_list<std::string> argv, std::string_view input) {
    CommandResult result;
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(outPipe[1], 2);
        close(inPipe[1]);
        close(outPipe[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; 127 matches the shell's code for a missing command, and
        // _exit skips the exit handlers and stdio buffers inherited from the parent.
        _exit(127);
    }
    close(inPipe[0]);
    // The read loop ends only once no process holds this write end, so the parent must drop its
    // copy.
    close(outPipe[1]);
    // Feed input from a helper process so a large output cannot deadlock against it.
    pid_t feeder = -1;
    if (!input.empty()) {
        feeder = fork();
        if (feeder == 0) {
            close(outPipe[0]);
            std::size_t done = 0;
            while (done < input.size()) {
                ssize_t w = write(inPipe[1], input.data() + done, input.size() - done);
                if (w <= 0) break;
                done += static_cast<std::size_t>(w);
            }
            _exit(0);
        }
    }
    // The program sees end of input only after the parent, the feeder and the program itself have
    // all closed this end.
    close(inPipe[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(outPipe[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
    close(outPipe[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (feeder > 0) waitpid(feeder, nullptr, 0);
    // Exit code 3 gives 3; death by a signal gives -1, as a failed pipe does.
    result.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return result;
}

}  // namespace corvane::test

// poppler asks fontconfig for the fonts a PDF names without embedding them; fontconfig keeps one
// small allocation per process that it never frees. It is not ours to fix, and it does not grow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
