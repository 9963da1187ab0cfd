#include "volume/engine.h"

#include <sstream>
#include <vector>

namespace kv::volume {

namespace {
std::vector<const FsEngine*>& Table() {
    static std::vector<const FsEngine*> t;
    return t;
}
} // namespace

core::EngineResult FsEngine::ReadPreviewBytes(Volume& volume, const core::TDeletedFile& rec,
                                              std::string& bytes, core::WorkSink& sink) const {
    core::EngineResult r;
    auto session = OpenExtraction(volume, sink, r);
    if (!session) return r;
    std::ostringstream out(std::ios::binary);
    r = session->Extract(rec, out, sink);
    bytes = std::move(out).str();
    return r;
}

void RegisterEngine(const FsEngine& engine) {
    for (const FsEngine*& e : Table())
        if (e->Kind() == engine.Kind()) {
            e = &engine;
            return;
        }
    Table().push_back(&engine);
}

const FsEngine* EngineFor(std::uint8_t kind) {
    for (const FsEngine* e : Table())
        if (e->Kind() == kind) return e;
    return nullptr;
}

const FsEngine* EngineForBootSector(core::Bytes sector0) {
    for (const FsEngine* e : Table())
        if (e->Probe(sector0)) return e;
    return nullptr;
}

} // namespace kv::volume
