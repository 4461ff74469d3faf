// Reading the template tree and matching its files against the rules of --copy and --link.
#include "files/template_tree.h"

#include <algorithm>
#include <utility>

#include "base/platform.h"

namespace seriesgen {

namespace {

// The length of the set that starts after a "[" at glob's start, up to its "]", and whether c is
// in it; 0 when the set is not closed, and "[" is then a byte like any other. A range runs in
// the order of the bytes as unsigned numbers, the order the tree's names are read in.
size_t MatchSet(std::string_view glob, char c, bool& in) {
  const auto byte = [](char b) { return static_cast<unsigned char>(b); };
  size_t i = 0;
  const bool negated = i < glob.size() && glob[i] == '!';
  if (negated) ++i;
  bool found = false;
  for (bool first = true; i < glob.size() && (first || glob[i] != ']'); first = false) {
    if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
      found = found || (byte(glob[i]) <= byte(c) && byte(c) <= byte(glob[i + 2]));
      i += 3;
    } else {
      found = found || glob[i] == c;
      ++i;
    }
  }
  if (i >= glob.size()) return 0;
  in = found != negated && c != '/';
  return i + 1;
}

// The fault of the system's error at path.
TreeFault SystemFault(const std::string& path, const Error& error) {
  return {.kind = TreeFault::Kind::kSystem, .path = path, .error = error};
}

// Two names of one directory that the system takes for one (on Windows, names that differ only in
// case, which a directory made case-sensitive holds) would be written into one file of each row:
// what is wrong, naming both. The names are in byte order.
Result<void, TreeFault> OneNameTwice(const std::string& path,
                                     const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) keys.emplace_back(NameKey(names[i]), i);
  std::sort(keys.begin(), keys.end());
  const auto same = std::adjacent_find(
      keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first == b.first; });
  if (same == keys.end()) return {};
  return TreeFault{.kind = TreeFault::Kind::kOneName,
                   .path = path + "/" + names[same[1].second],
                   .other = path + "/" + names[same[0].second]};
}

// Adds the entries of the directory at `relative` below root to entries, depth first, by byte
// order of names.
Result<void, TreeFault> ReadDirectory(const std::string& root, const std::string& relative,
                                      std::vector<TreeEntry>& entries) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  Result<std::vector<std::string>> names = ListDirectory(path.c_str());
  if (!names.ok()) return SystemFault(path, names.error());
  std::sort(names->begin(), names->end());
  if (Result<void, TreeFault> one = OneNameTwice(path, *names); !one.ok()) return one;
  for (const std::string& name : *names) {
    TreeEntry entry;
    entry.path = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + entry.path;
    const Result<FileInfo> info = DescribePath(full.c_str(), false);
    if (!info.ok()) return SystemFault(full, info.error());
    switch (info->kind) {
      case FileKind::kDirectory:
        entry.kind = TreeEntry::Kind::kDirectory;
        entries.push_back(entry);
        if (Result<void, TreeFault> read = ReadDirectory(root, entry.path, entries); !read.ok()) {
          return read;
        }
        continue;
      case FileKind::kLink: {
        Result<std::string> target = ReadLink(full.c_str());
        if (!target.ok()) return SystemFault(full, target.error());
        entry.kind = TreeEntry::Kind::kLink;
        entry.target = std::move(*target);
        break;
      }
      case FileKind::kRegular:
        entry.kind = TreeEntry::Kind::kFile;
        entry.mode = info->mode;
        break;
      case FileKind::kFifo:
      case FileKind::kOther:
        return TreeFault{.kind = TreeFault::Kind::kSpecialFile, .path = full};
    }
    entries.push_back(std::move(entry));
  }
  return {};
}

// The index of the first rule whose glob matches the file at entry's path (by its whole path
// where the glob holds a "/", else by its name), or rules.size() where none does.
size_t DecidingRule(const TreeEntry& entry, const std::vector<TreeRule>& rules) {
  const std::string_view name =
      std::string_view(entry.path).substr(entry.path.find_last_of('/') + 1);
  for (size_t r = 0; r < rules.size(); ++r) {
    const bool by_path = rules[r].glob.find('/') != std::string::npos;
    if (GlobMatches(rules[r].glob, by_path ? std::string_view(entry.path) : name)) return r;
  }
  return rules.size();
}

}  // namespace

bool GlobMatches(std::string_view glob, std::string_view text) {
  // Backtracking to the last "*" is enough: a later "*" can always take what an earlier one
  // would have.
  size_t g = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    bool in = false;
    size_t set = 0;
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = t;
      continue;
    }
    if (g < glob.size() && glob[g] == '[') set = MatchSet(glob.substr(g + 1), text[t], in);
    if (g < glob.size() && ((glob[g] == '?' && text[t] != '/') || (set > 0 && in) ||
                            (set == 0 && glob[g] == text[t]))) {
      g += set > 0 ? set + 1 : 1;
      ++t;
      continue;
    }
    if (star == std::string_view::npos || text[resume] == '/') return false;
    g = star + 1;
    t = ++resume;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

Result<TemplateTree, TreeFault> ReadTemplateTree(const std::string& root,
                                                 const std::vector<TreeRule>& rules) {
  TemplateTree tree;
  tree.root = root;
  const Result<FileInfo> info = DescribePath(root.c_str());
  if (!info.ok()) return SystemFault(root, info.error());
  if (info->kind != FileKind::kDirectory) {
    return TreeFault{.kind = TreeFault::Kind::kNoDirectory, .path = root};
  }
  const Result<std::string> resolved = ResolvedPath(root.c_str());
  if (!resolved.ok()) return SystemFault(root, resolved.error());
  tree.resolved = *resolved;
  if (Result<void, TreeFault> read = ReadDirectory(root, "", tree.entries); !read.ok()) {
    return read.error();
  }
  bool any_file = false;
  for (TreeEntry& entry : tree.entries) {
    if (entry.kind != TreeEntry::Kind::kFile) continue;
    any_file = true;
    const size_t r = DecidingRule(entry, rules);
    if (r < rules.size())
      entry.as = rules[r].link ? TreeEntry::As::kLinked : TreeEntry::As::kCopied;
  }
  if (!any_file) return TreeFault{.kind = TreeFault::Kind::kNoFile, .path = root};
  return tree;
}

std::vector<const TreeRule*> UnusedRules(const TemplateTree& tree,
                                         const std::vector<TreeRule>& rules) {
  std::vector<bool> used(rules.size(), false);
  for (const TreeEntry& entry : tree.entries) {
    if (entry.kind != TreeEntry::Kind::kFile) continue;
    const size_t r = DecidingRule(entry, rules);
    if (r < rules.size()) used[r] = true;
  }
  std::vector<const TreeRule*> unused;
  for (size_t r = 0; r < rules.size(); ++r) {
    if (!used[r]) unused.push_back(&rules[r]);
  }
  return unused;
}

}  // namespace seriesgen
