// The template tree of -T: a directory whose files are all templates, read once at the start,
// depth first, each directory's entries in byte order of their names, hidden ones included; and
// which of its files are copied or linked as they are (--copy, --link) rather than rendered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace seriesgen {

// A --copy or --link option, in the order of the command line: the first that matches a file
// decides for it.
struct TreeRule {
  std::string glob;
  bool link = false;  // --link; else --copy
};

struct TreeEntry {
  enum class Kind { kDirectory, kFile, kLink };
  enum class As { kRendered, kCopied, kLinked };
  Kind kind = Kind::kFile;
  As as = As::kRendered;  // of a file
  std::string path;       // from the tree's top, its components joined by "/"
  std::string target;     // of a link, as its text stands
  uint32_t mode = 0;      // the permission bits of a file
};

struct TemplateTree {
  std::string root;      // as the command line names it
  std::string resolved;  // without links, absolute
  std::vector<TreeEntry> entries;
};

// What keeps a tree from being read: where, the tree's top or an entry of it by its path, and
// what is wrong there.
struct TreeFault {
  enum class Kind {
    kSystem,       // the system's error, which error holds
    kNoDirectory,  // the top is no directory
    kSpecialFile,  // a FIFO, socket or device, which is no file, directory or symbolic link
    kNoFile,       // the tree holds no file at all
    kOneName,      // its name and other's differ only in case, which the system takes for one
  };
  Kind kind = Kind::kSystem;
  std::string path = {};
  Error error = {};        // of kSystem
  std::string other = {};  // of kOneName: the entry whose name it repeats, by its path
};

// Whether a shell pattern matches text: "*" and "?" match any bytes but "/", a leading dot too,
// and "[...]" one byte of a set (with "!" first, one byte not in it; "a-z" a range).
bool GlobMatches(std::string_view glob, std::string_view text);

// Reads the tree at root, deciding for each file by rules, or refuses it with what is wrong (a
// FIFO, socket or device in it, two names in a directory that the system takes for one, no file
// at all, or a directory that cannot be read).
Result<TemplateTree, TreeFault> ReadTemplateTree(const std::string& root,
                                                 const std::vector<TreeRule>& rules);

// The rules that decide for no file of the tree, which a rule given first for the same file
// decides.
std::vector<const TreeRule*> UnusedRules(const TemplateTree& tree,
                                         const std::vector<TreeRule>& rules);

}  // namespace seriesgen
