#include "sources/window/process_ancestry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vorlantic {

pid_t parentProcess(pid_t pid) {
  if (pid <= 0) return -1;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!file || !std::getline(file, stat)) return -1;
  // The command name in parentheses may hold anything, spaces and ')' too: the fields
  // after it start past its last ')'. "pid (comm) state ppid ..."
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long parent = -1;
  if (!(rest >> state >> parent)) return -1;
  return static_cast<pid_t>(parent);
}

bool isSameOrDescendantProcess(pid_t pid, pid_t ancestor) {
  if (pid <= 0 || ancestor <= 0) return false;
  // Bounded: a chain longer than any real one means /proc changed under the walk.
  for (int step = 0; step < 4096 && pid > 0; ++step) {
    if (pid == ancestor) return true;
    pid = parentProcess(pid);
  }
  return false;
}

}  // namespace vorlantic
