// The least work that makes the same series: the template read once into memory, and for each
// value one create, one write and one close, with the name printed. No search, no replacement.
// Usage: floor [dirs|buckets|tree|treelink] BaseName VariableName TableName
//   dirs:     runs/NNN/INCAR, each directory made before its file
//   buckets:  runs/NNN/NNN.dat, the number divided by 1000 first, each directory made when it is
//             first needed
//   tree:     BaseName is a directory holding DECK, job.sh and big.bin: each row's directory
//             runs/NNN is made and the three files are created, written and closed in it
//   treelink: the same, with big.bin a link to the tree's file instead
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

static std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

static bool WriteWhole(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return fd >= 0 &&
         write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
         close(fd) == 0;
}

static int WriteTree(const std::string& tree, const char* table_name, bool copy) {
  const std::string deck = ReadWhole(tree + "/DECK");
  const std::string job = ReadWhole(tree + "/job.sh");
  const std::string big = copy ? ReadWhole(tree + "/big.bin") : "";
  char resolved[4096];
  if (realpath((tree + "/big.bin").c_str(), resolved) == nullptr) return 1;
  std::ifstream table(table_name, std::ios::binary);
  std::string line;
  if (mkdir("runs", 0777) != 0) return 1;
  for (long long number = 1; std::getline(table, line); ++number) {
    char name[64];
    std::snprintf(name, sizeof name, "runs/%03lld", number);
    std::printf("%s\n", name);
    const std::string directory = name;
    if (mkdir(name, 0777) != 0 || !WriteWhole(directory + "/DECK", deck) ||
        !WriteWhole(directory + "/job.sh", job)) {
      return 1;
    }
    if (copy ? !WriteWhole(directory + "/big.bin", big)
             : symlink(resolved, (directory + "/big.bin").c_str()) != 0) {
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  const std::string layout = argc == 5 ? argv[1] : "";
  if (argc == 5) ++argv;
  else if (argc != 4) return 2;
  const std::string base = argv[1];
  if (layout == "tree" || layout == "treelink") return WriteTree(base, argv[3], layout == "tree");
  const std::string content = ReadWhole(base + ".dat");
  std::ifstream table(argv[3], std::ios::binary);
  std::string line;
  long long number = 1;
  if (!layout.empty() && mkdir("runs", 0777) != 0) return 1;
  while (std::getline(table, line)) {
    if (!line.empty() && line[0] == ';') continue;
    char name[4096];
    if (layout == "dirs") {
      std::snprintf(name, sizeof name, "runs/%03lld", number);
      if (mkdir(name, 0777) != 0) return 1;
      std::snprintf(name, sizeof name, "runs/%03lld/INCAR", number++);
    } else if (layout == "buckets") {
      std::snprintf(name, sizeof name, "runs/%03lld", number / 1000);
      if ((number == 1 || number % 1000 == 0) && mkdir(name, 0777) != 0) return 1;
      std::snprintf(name, sizeof name, "runs/%03lld/%03lld.dat", number / 1000, number);
      ++number;
    } else {
      std::snprintf(name, sizeof name, "%s%03lld.dat", base.c_str(), number++);
    }
    std::printf("%s\n", name);
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 ||
        write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        close(fd) != 0) {
      return 1;
    }
  }
  return 0;
}
