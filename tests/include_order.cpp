#include "tests/include_order.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

// The program's folders, lowest first: each may include those before it.
const char* const kOrder[] = {"os", "tvx", "product", "console", "phases",
                              "update"};

// The folders beside the order, and what each may include.
const std::map<std::string, std::set<std::string>> kBeside = {
    {"tools", {"os", "tvx", "product"}},
    {"bench", {"os", "tvx"}},
    {"payload", {"os", "tvx", "product", "console", "phases", "tools"}},
};

// The folders that hold test code only.
const std::set<std::string> kTestFolders = {"tests", "fuzz"};

using Graph = std::map<std::string, std::set<std::string>>;

// The other folders `folder` may include; false when it has no place.
bool MayInclude(const std::string& folder, std::set<std::string>* allowed) {
  // Grows as the loop climbs the order, so "product" gets {os, tvx} and "os" gets an empty set,
  // which still counts as having a place.
  std::set<std::string> below;
  for (const char* name : kOrder) {
    if (folder == name) {
      *allowed = below;
      return true;
    }
    below.insert(name);
  }
  auto beside = kBeside.find(folder);
  if (beside == kBeside.end()) return false;
  *allowed = beside->second;
  return true;
}

std::string Describe(const std::string& folder,
                     const std::set<std::string>& allowed) {
  // The set is sorted, so names come out alphabetically: "product/ may include only os/, tvx/".
  if (allowed.empty()) return folder + "/ may include no other folder";
  std::string text = folder + "/ may include only";
  const char* separator = " ";
  for (const std::string& name : allowed) {
    text += separator + name + "/";
    separator = ", ";
  }
  return text;
}

// `path` is relative to the root, '/'-separated.
bool IsTestCode(const std::string& path) {
  if (kTestFolders.count(path.substr(0, path.find('/')))) return true;
  // The added slash lets a testing/ folder at the root match too, while "mytesting/" does not.
  if (("/" + path).find("/testing/") != std::string::npos) return true;
  const std::string stem = fs::path(path).stem().string();
  // A stem of just "_test" is not test code; something must precede the suffix.
  return stem.size() > 5 && stem.compare(stem.size() - 5, 5, "_test") == 0;
}

bool IsSource(const fs::path& path) {
  static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cc",
                                                    ".cpp"};
  return kExtensions.count(path.extension().string()) != 0;
}

// The sources under root, relative to it and sorted; hidden folders and
// build trees are passed by.
std::vector<std::string> Sources(const fs::path& root) {
  std::vector<std::string> sources;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) {
      // Only entries below the root are tested here, so a root that itself holds CMakeCache.txt is
      // still read.
      if (it->path().filename().string()[0] == '.' ||
          fs::exists(it->path() / "CMakeCache.txt"))
        it.disable_recursion_pending();
    } else if (it->is_regular_file() && IsSource(it->path())) {
      // The '/' form matters: IsTestCode and the folder split both search for that character.
      sources.push_back(fs::relative(it->path(), root).generic_string());
    }
  }
  // Directory iteration has no set order; sorting keeps the breach list stable between runs.
  std::sort(sources.begin(), sources.end());
  return sources;
}

// A header and its source are one unit: a file's path without its
// extension. Within a folder the units include one another one way, so a
// source that includes another's header whose source includes its own
// header is a circle, though no header includes another.
std::string Unit(const std::string& path) {
  const fs::path file(path);
  return (file.parent_path() / file.stem()).generic_string();
}

struct Include {
  std::string target;
  int line;
};

// The file's #include "..." lines.
std::vector<Include> ReadIncludes(const fs::path& file) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Include> includes;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch match;
    if (std::regex_search(text, match, kInclude))
      includes.push_back({match[1].str(), line});
  }
  return includes;
}

// Every circle met by a walk of the graph, as "a -> b -> a".
std::vector<std::string> Circles(const Graph& graph) {
  std::vector<std::string> circles;
  std::map<std::string, int> state;  // 1: on the walk's path, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    path.push_back(node);
    auto edges = graph.find(node);
    if (edges != graph.end()) {
      for (const std::string& next : edges->second) {
        // A node still on the path closes a circle: with path os, tvx, product and next tvx, the
        // text is "tvx -> product -> tvx". Finished nodes are not walked again.
        if (state[next] == 1) {
          std::string text;
          for (auto at = std::find(path.begin(), path.end(), next);
               at != path.end(); ++at)
            text += *at + " -> ";
          circles.push_back(text + next);
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.pop_back();
    state[node] = 2;
  };
  for (const auto& entry : graph)
    if (state[entry.first] == 0) visit(entry.first);
  return circles;
}

}  // namespace

std::vector<std::string> IncludeOrderBreaches(const std::string& rootPath) {
  const fs::path root(rootPath);
  const std::vector<std::string> sources = Sources(root);
  if (sources.empty()) return {"no sources under " + rootPath};

  std::vector<std::string> breaches;
  std::set<std::string> unplaced;
  Graph folders, units;
  for (const std::string& file : sources) {
    if (IsTestCode(file)) continue;
    const size_t slash = file.find('/');
    if (slash == std::string::npos) {
      breaches.push_back(file + ": a source outside every folder");
      continue;
    }
    const std::string folder = file.substr(0, slash);
    std::set<std::string> allowed;
    if (!MayInclude(folder, &allowed)) {
      if (unplaced.insert(folder).second)
        breaches.push_back(folder +
                           "/: a folder of sources with no place in the "
                           "include order");
      continue;
    }
    for (const Include& include : ReadIncludes(root / file)) {
      const size_t end = include.target.find('/');
      if (end == std::string::npos) continue;
      const std::string to = include.target.substr(0, end);
      if (!fs::is_directory(root / to)) continue;  // not one of the tree's
      const std::string where =
          file + ":" + std::to_string(include.line) + ": includes " +
          include.target + ": ";
      if (IsTestCode(include.target)) {
        breaches.push_back(where + "test code");
        continue;
      }
      if (to == folder) {
        if (Unit(include.target) != Unit(file))  // not its own header
          units[Unit(file)].insert(Unit(include.target));
        continue;
      }
      folders[folder].insert(to);
      if (!allowed.count(to)) breaches.push_back(where + Describe(folder, allowed));
    }
  }
  for (const std::string& circle : Circles(folders))
    breaches.push_back("circle between folders: " + circle);
  for (const std::string& circle : Circles(units))
    breaches.push_back("circle between files: " + circle);
  return breaches;
}
