#include "core/host.h"

#include "core/text.h"

namespace kv::core {

namespace {
Host g_null_host;
Host* g_host = &g_null_host;
StatusSink* g_sink = nullptr;
} // namespace

Host& CurrentHost() {
    return *g_host;
}
void SetHost(Host* host) {
    g_host = host ? host : &g_null_host;
}
void SetStatusSink(StatusSink* sink) {
    g_sink = sink;
}
StatusSink* CurrentStatusSink() {
    return g_sink;
}

void ShowStatus(std::string_view text, int level, bool popup) {
    if (!g_sink) return;
    g_sink->AddStatusLine(TrimText(text), level, popup);
}

} // namespace kv::core
