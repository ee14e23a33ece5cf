// Compiles one source of the app, then checks every header the compiler
// opened for it against the include rules (app/include_rules.cmake).
//
//   vellomar_include_check [rules] -- <compiler command>
//
// It is the compiler launcher of the app's layer libraries. The compiler
// writes the headers it opened to its dependency file (-MF), whatever the
// spelling of the #include that reached them: quotes or angle brackets, a
// relative path, a comment inside the line, a macro. Each is resolved to its real path and placed: a feature's
// level and layer, core, the render layer, the composition root, or, outside
// the app, an OpenGL header. A header that breaks a rule fails the compile,
// naming the source, the header, the headers that led to it and the rule;
// the object file is removed, so the next build compiles and checks it again.
//
// Rules:
//   --root DIR             a folder laid out like app/ (more than one: the
//                          layering tests lay out probes beside the app)
//   --layer NAME           the layer the source is compiled for
//   --core                 the source is core's: it includes nothing of the
//                          app but core
//   --level NAME=FOLDERS   a level of the features, from the bottom up;
//                          FOLDERS (app-relative, separated by spaces) hold it
//   --uses LAYER=LAYERS    the layers a layer may include
//   --no-draw LAYER        a layer that includes no OpenGL header
//   --gl-folder NAME       a folder of OpenGL headers; NAME* for a prefix

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Level {
    std::string name;
    std::vector<std::string> folders;
};

struct Rules {
    std::vector<std::string> roots; // real paths, each ending in '/'
    std::string layer;
    bool core = false;
    std::vector<Level> levels;
    std::map<std::string, std::set<std::string>> uses;
    std::set<std::string> noDraw;
    std::vector<std::string> glFolders;
};

// Where a file sits, as far as the rules care.
struct Place {
    enum Kind { Outside, Core, Feature, Render, Root, OpenGl, Stray } kind = Outside;
    std::string shown; // the path as messages show it
    int level = -1;    // features: index into Rules::levels; the root: above them all
    std::string layer; // features, render and the root
    std::string fault; // Stray: why the file fits no rule
};

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

std::optional<std::string> resolved(const std::string& path)
{
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real))
        return std::nullopt;
    return std::string(real);
}

// The real path of `path`, none when it does not exist. A source reaches
// hundreds of headers in a few dozen folders: each folder is resolved once,
// and a header costs one look, to see whether it is a link itself.
std::optional<std::string> realPath(const std::string& path)
{
    static std::map<std::string, std::optional<std::string>> folders;
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return resolved(path);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    auto known = folders.find(folder);
    if (known == folders.end())
        known = folders.emplace(folder, resolved(folder)).first;
    if (!known->second)
        return std::nullopt;
    std::string real = *known->second + (known->second->back() == '/' ? "" : "/") + name;
    struct stat status {};
    if (::lstat(real.c_str(), &status) != 0)
        return std::nullopt;
    if (S_ISLNK(status.st_mode))
        return resolved(real);
    return real;
}

std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

Place placeInApp(const Rules& rules, const std::string& relative)
{
    Place place;
    place.shown = relative;
    if (startsWith(relative, "core/")) {
        place.kind = Place::Core;
        return place;
    }
    if (startsWith(relative, "render/")) {
        place.kind = Place::Render;
        place.layer = "render";
        return place;
    }
    if (relative.find('/') == std::string::npos) {
        place.kind = Place::Root;
        place.layer = "presentation";
        place.level = static_cast<int>(rules.levels.size());
        return place;
    }
    if (!startsWith(relative, "features/"))
        return place;

    const auto parts = splitOn(relative, '/');
    const std::string feature = "features/" + parts[1] + "/";
    for (std::size_t i = 0; i < rules.levels.size() && place.level < 0; ++i) {
        for (const auto& folder : rules.levels[i].folders) {
            if (startsWith(relative, folder)) {
                place.level = static_cast<int>(i);
                break;
            }
        }
    }
    if (place.level < 0) {
        place.kind = Place::Stray;
        place.fault = feature + " is in no level of the features: give it one in app/include_rules.cmake";
        return place;
    }
    if (parts.size() < 4 || !rules.uses.count(parts[2])) {
        std::set<std::string> layers;
        for (const auto& [layer, used] : rules.uses)
            layers.insert(layer);
        place.kind = Place::Stray;
        place.fault = relative + " is in no layer folder of " + feature + " (" + joined(layers) + ")";
        return place;
    }
    place.kind = Place::Feature;
    place.layer = parts[2];
    return place;
}

bool isGlFolder(const Rules& rules, const std::string& folder)
{
    for (const auto& name : rules.glFolders) {
        if (!name.empty() && name.back() == '*') {
            if (startsWith(folder, name.substr(0, name.size() - 1)))
                return true;
        } else if (folder == name) {
            return true;
        }
    }
    return false;
}

Place placeOf(const Rules& rules, const std::string& path)
{
    for (const auto& root : rules.roots) {
        if (startsWith(path, root))
            return placeInApp(rules, path.substr(root.size()));
    }
    Place place;
    place.shown = path;
    const auto folders = splitOn(path, '/');
    for (std::size_t i = 0; i + 1 < folders.size(); ++i) {
        if (isGlFolder(rules, folders[i])) {
            place.kind = Place::OpenGl;
            place.shown.clear();
            for (std::size_t j = i; j < folders.size(); ++j)
                place.shown += (j == i ? "" : "/") + folders[j];
            break;
        }
    }
    return place;
}

std::string describe(const Rules& rules, const Place& place)
{
    switch (place.kind) {
    case Place::Feature:
        return rules.levels[static_cast<std::size_t>(place.level)].name;
    case Place::Render:
        return "the render layer";
    case Place::Root:
        return "the composition root";
    default:
        return place.shown;
    }
}

// The rules `header` breaks when `source` (compiled for the launcher's
// layer) reaches it; none when it may.
std::vector<std::string> brokenRules(const Rules& rules, const Place& source, const Place& header)
{
    std::vector<std::string> broken;
    if (header.kind == Place::Stray) {
        broken.push_back(header.fault);
        return broken;
    }
    const bool ofTheApp = header.kind == Place::Feature || header.kind == Place::Render || header.kind == Place::Root;
    if (rules.core && ofTheApp) {
        broken.push_back("core may not include " + describe(rules, header) + ", which is built on it");
        return broken;
    }
    if (header.kind == Place::OpenGl && rules.noDraw.count(rules.layer)) {
        broken.push_back("the " + rules.layer + " layer may not draw: " + header.shown + " is an OpenGL header");
        return broken;
    }
    if (!ofTheApp || rules.core)
        return broken;
    const auto& used = rules.uses.at(rules.layer);
    if (!used.count(header.layer)) {
        broken.push_back("the " + rules.layer + " layer may not include the " + header.layer
                         + " layer (it may include only " + joined(used) + ")");
    }
    const bool sourceHasLevel = source.kind == Place::Feature || source.kind == Place::Root;
    if (sourceHasLevel && header.kind == Place::Feature && header.level > source.level) {
        broken.push_back(describe(rules, source) + " may not include " + describe(rules, header)
                         + ", which is built on it");
    }
    return broken;
}

// The prerequisites of a make rule as compilers write it: `target: a b \`,
// continued over lines, spaces in names escaped. None when the file cannot
// be read or holds no rule.
std::optional<std::vector<std::string>> readDependencyFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    std::string name;
    bool pastTarget = false;
    auto finish = [&] {
        if (!name.empty() && pastTarget)
            names.push_back(name);
        name.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
            finish();
            ++i;
        } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '#')) {
            name += text[++i];
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
            name += text[++i];
        } else if (c == ':' && !pastTarget && (i + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 1])))) {
            name.clear();
            pastTarget = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            finish();
        } else {
            name += c;
        }
    }
    finish();
    if (!pastTarget)
        return std::nullopt;
    return names;
}

// Runs `command` and returns its exit status; with `errorOutput`, what it
// wrote to its error output is kept there instead of shown.
int run(const std::vector<std::string>& command, std::string* errorOutput = nullptr)
{
    std::vector<char*> argv;
    for (const auto& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (errorOutput) {
        if (::pipe(pipeEnds) != 0)
            return 1;
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    }
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (errorOutput) {
        ::close(pipeEnds[1]);
        if (spawned == 0) {
            char buffer[65536];
            ssize_t got = 0;
            while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
                if (got > 0)
                    errorOutput->append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(pipeEnds[0]);
    }
    if (spawned != 0) {
        std::cerr << "vellomar_include_check: cannot run " << command.front() << ": " << std::strerror(spawned) << "\n";
        return 127;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The value of a compiler option given as `-X value`, or with `joined` also
// as `-Xvalue`.
std::optional<std::string> optionValue(const std::vector<std::string>& command, const std::string& option,
                                       bool joined = false)
{
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] == option && i + 1 < command.size())
            return command[i + 1];
        if (joined && command[i].size() > option.size() && startsWith(command[i], option))
            return command[i].substr(option.size());
    }
    return std::nullopt;
}

// The file that included each header, by real path, from the compiler's
// include tree (-H): a header's first opening is the one that counts.
std::map<std::string, std::string> includersOf(const std::vector<std::string>& compile, const std::string& source)
{
    std::vector<std::string> command;
    for (std::size_t i = 0; i < compile.size(); ++i) {
        const std::string& argument = compile[i];
        if (argument == "-o" || argument == "-MF" || argument == "-MT" || argument == "-MQ") {
            ++i;
            continue;
        }
        if (argument == "-c" || argument == "-MD" || argument == "-MMD" || startsWith(argument, "-MF")
            || startsWith(argument, "-MT") || startsWith(argument, "-MQ"))
            continue;
        command.push_back(argument);
    }
    command.insert(command.end(), {"-E", "-H", "-o", "/dev/null"});
    std::string tree;
    std::map<std::string, std::string> includers;
    if (run(command, &tree) != 0)
        return includers;

    std::vector<std::string> open{source}; // the files being read, outermost first
    std::istringstream lines(tree);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t depth = 0;
        while (depth < line.size() && line[depth] == '.')
            ++depth;
        if (depth == 0 || depth >= line.size() || line[depth] != ' ')
            continue;
        const auto header = realPath(line.substr(depth + 1));
        if (!header)
            continue;
        open.resize(std::min(open.size(), depth));
        if (!open.empty() && !includers.count(*header))
            includers.emplace(*header, open.back());
        open.push_back(*header);
    }
    return includers;
}

bool parseRules(int argc, char** argv, Rules& rules, std::vector<std::string>& compile)
{
    int i = 1;
    auto value = [&](const char* option) -> std::optional<std::string> {
        if (i + 1 >= argc) {
            std::cerr << "vellomar_include_check: " << option << " needs a value\n";
            return std::nullopt;
        }
        return std::string(argv[++i]);
    };
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            for (++i; i < argc; ++i)
                compile.emplace_back(argv[i]);
            break;
        }
        if (option == "--core") {
            rules.core = true;
            continue;
        }
        const auto given = value(option.c_str());
        if (!given)
            return false;
        const auto equals = given->find('=');
        if (option == "--root") {
            const auto root = resolved(*given);
            if (!root) {
                std::cerr << "vellomar_include_check: no folder " << *given << "\n";
                return false;
            }
            rules.roots.push_back(*root + "/");
        } else if (option == "--layer") {
            rules.layer = *given;
        } else if (option == "--level" && equals != std::string::npos) {
            rules.levels.push_back({given->substr(0, equals), splitOn(given->substr(equals + 1), ' ')});
        } else if (option == "--uses" && equals != std::string::npos) {
            const auto used = splitOn(given->substr(equals + 1), ' ');
            rules.uses[given->substr(0, equals)] = {used.begin(), used.end()};
        } else if (option == "--no-draw") {
            rules.noDraw.insert(*given);
        } else if (option == "--gl-folder") {
            rules.glFolders.push_back(*given);
        } else {
            std::cerr << "vellomar_include_check: unknown option " << option << " " << *given << "\n";
            return false;
        }
    }
    if (compile.empty() || rules.roots.empty() || rules.layer.empty()
        || (!rules.core && !rules.uses.count(rules.layer))) {
        std::cerr << "vellomar_include_check: needs --root, --layer (one of the --uses layers unless --core) "
                     "and a compiler command after --\n";
        return false;
    }
    return true;
}

// Names this program as a prerequisite of the object too, so that a change
// to the check compiles and checks every source again. The path is relative
// to the build folder when inside it, as the build tool names its outputs.
void addSelfToDependencies(const std::string& dependencyFile)
{
    auto self = resolved("/proc/self/exe");
    const auto here = resolved(".");
    if (!self || !here)
        return;
    if (startsWith(*self, *here + "/"))
        self = self->substr(here->size() + 1);
    std::string escaped;
    for (const char c : *self)
        escaped += (c == ' ' ? "\\ " : std::string(1, c));
    std::ifstream in(dependencyFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::ofstream(dependencyFile, std::ios::binary | std::ios::trunc) << text << " \\\n  " << escaped << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    Rules rules;
    std::vector<std::string> compile;
    if (!parseRules(argc, argv, rules, compile))
        return 2;

    const int compiled = run(compile);
    if (compiled != 0)
        return compiled;

    const auto dependencyFile = optionValue(compile, "-MF", true);
    const auto object = optionValue(compile, "-o");
    const auto sourceArgument = optionValue(compile, "-c");
    const auto source = sourceArgument ? realPath(*sourceArgument) : std::nullopt;
    if (!dependencyFile || !object || !source) {
        std::cerr << "vellomar_include_check: the compile command names no dependency file (-MF), object (-o) "
                     "or source (-c): the include rules cannot be checked\n";
        if (object)
            std::remove(object->c_str());
        return 2;
    }

    Place sourcePlace = placeOf(rules, *source);
    if (rules.core)
        sourcePlace.kind = Place::Core; // core's generated sources are core's too
    std::vector<std::pair<std::string, std::vector<std::string>>> broken; // real path, rules
    if (sourcePlace.kind == Place::Stray)
        broken.push_back({*source, {sourcePlace.fault}});
    const auto dependencies = readDependencyFile(*dependencyFile);
    if (!dependencies) {
        std::cerr << "vellomar_include_check: cannot read the dependency file " << *dependencyFile
                  << " of " << sourcePlace.shown << ": the include rules cannot be checked\n";
        std::remove(object->c_str());
        return 2;
    }
    std::set<std::string> seen{*source};
    for (const auto& name : *dependencies) {
        const auto header = realPath(name);
        if (!header || !seen.insert(*header).second)
            continue;
        auto rulesBroken = brokenRules(rules, sourcePlace, placeOf(rules, *header));
        if (!rulesBroken.empty())
            broken.push_back({*header, std::move(rulesBroken)});
    }
    if (broken.empty()) {
        addSelfToDependencies(*dependencyFile);
        return 0;
    }

    // Report where each wrong way begins: a header reached only through one
    // already reported is left out, and the headers between the source and
    // the one reported are named.
    const auto includers = includersOf(compile, *source);
    std::set<std::string> brokenHeaders;
    for (const auto& entry : broken)
        brokenHeaders.insert(entry.first);
    std::cerr << "vellomar_include_check: " << sourcePlace.shown
              << " breaks the include rules (app/include_rules.cmake):\n";
    for (const auto& [header, rulesBroken] : broken) {
        std::vector<std::string> through;
        bool consequence = false;
        for (auto at = includers.find(header); at != includers.end() && at->second != *source
                                               && through.size() < includers.size();
             at = includers.find(at->second)) {
            consequence = consequence || brokenHeaders.count(at->second);
            through.insert(through.begin(), placeOf(rules, at->second).shown);
        }
        if (consequence)
            continue;
        std::cerr << "  " << sourcePlace.shown;
        if (header != *source)
            std::cerr << " includes " << placeOf(rules, header).shown;
        for (std::size_t i = 0; i < through.size(); ++i)
            std::cerr << (i == 0 ? " through " : ", ") << through[i];
        for (std::size_t i = 0; i < rulesBroken.size(); ++i)
            std::cerr << (i == 0 ? ": " : "; ") << rulesBroken[i];
        std::cerr << "\n";
    }
    std::remove(object->c_str());
    return 1;
}
