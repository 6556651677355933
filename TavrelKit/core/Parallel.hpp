#pragma once
// Work split over the machine's cores: a loop whose steps are independent runs on as many
// threads as this process may use. Results are written by step, so what a loop produces never
// depends on how many threads ran it.

#include <cstddef>
#include <functional>

namespace tavrel::parallel {

// The threads a loop may use: the CPUs this process may run on, or the count set below.
std::size_t workerCount();
// Sets the threads of every later loop in this process; 0 goes back to the machine's CPUs.
// One runs every loop on the caller's thread. Tests and benchmarks use it to compare the two.
void setWorkerCount(std::size_t threads);

// Calls body(begin, end) for consecutive pieces of [0, count), each at most `grain` long, on
// up to workerCount() threads (the caller's among them) and returns when all are done. When a
// piece throws, the pieces not yet started are skipped and the first exception is rethrown.
void forEach(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace tavrel::parallel
