// Replaces the global allocation functions of the test binary to count the allocations made
// while counting is switched on, on any thread.
#include <atomic>
#include <cstdlib>
#include <new>

std::atomic<bool> g_count_allocations{false};
std::atomic<long> g_allocations{0};

void* operator new(std::size_t size) {
  if (g_count_allocations.load()) g_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
