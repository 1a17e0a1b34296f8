// Placeholder until the call trace lands.
#include "platform.h"

void trace_enter(const char*, int) {}
void trace_leave() {}
void trace_line(int) {}
std::vector<std::string> trace_chain() { return {}; }
