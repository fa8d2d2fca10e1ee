/* A program in the lock's place that ends as the name it was run by says
   (its argv[0] is the gate's "vormak"), whatever the gate sends it: it
   speaks no word to the gate. */
#include <signal.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  const char* name = strrchr(path, '/');
  name = name ? name + 1 : path;
  if (strcmp(name, "exit-0") == 0) return 0;
  if (strcmp(name, "exit-255") == 0) return 255;
  if (strcmp(name, "crash") == 0) raise(SIGSEGV);
  return 1;
}
