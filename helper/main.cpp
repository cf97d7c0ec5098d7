#include "helper/platform/service_control.h"
#include "helper/service/process_entry.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdlib>

int main(int argc, char** argv) {
  nexgate::prepareProcessSignals();
#ifdef __GLIBC__
  // Requests can be tens of megabytes: keep such buffers in their own mappings
  // so their memory goes back to the system as soon as the request is answered.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Few allocator arenas however many connections run, so the address space
  // stays within what the service's limits allow.
  mallopt(M_ARENA_MAX, 2);
#endif
  // Open client connections may still be served on their own threads: end the
  // process without tearing down what they use.
  std::_Exit(nexgate::run(argc, argv));
}
