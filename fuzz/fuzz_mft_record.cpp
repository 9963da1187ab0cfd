// One MFT record as the parser meets it: fixups, the attribute walk, resident values, run lists
// and their mapping, names. Nothing may read outside the record.
#include "core/text.h"
#include "ntfs/mft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::ntfs;
    FileRecord r;
    r.Data.assign(data, data + size);
    ApplyFixups(r.Data);
    (void)r.Flags();
    for (std::uint16_t type :
         {kAttrStandardInfo, kAttrFileName, kAttrData, kAttrIndexRoot, kAttrIndexAllocation, kAttrBitmap}) {
        (void)r.FindAnyAttribute(type);
        for (int i = 0; i < 4; ++i) {
            auto a = r.FindAttribute(type, i);
            if (!a) break;
            const kv::core::Bytes v = a->Value();
            if (!v.empty() &&
                (v.data() < a->Raw.data() || v.data() + v.size() > a->Raw.data() + a->Raw.size()))
                __builtin_trap();
            if (type == kAttrFileName && v.size() >= 0x42) {
                const std::size_t units = v[0x40];
                (void)kv::core::WideToAnsiLe(v.subspan(0x42, std::min(units * 2, v.size() - 0x42)));
            }
            (void)ValueAllocSize(*a);
            (void)ValueDataSize(*a);
            if (!a->NonResident()) continue;
            const std::vector<Run> runs = a->Runs();
            for (std::size_t k = 1; k < runs.size(); ++k)
                if (runs[k].Vcn < runs[k - 1].Vcn) __builtin_trap(); // VCNs only grow
            for (std::int64_t vcn : {std::int64_t{0}, a->LowestVcn(), a->HighestVcn()})
                (void)MapVcn(runs, a->LowestVcn(), a->HighestVcn(), vcn);
        }
    }
    return 0;
}
