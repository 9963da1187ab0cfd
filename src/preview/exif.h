// The camera facts of a JPEG: the first EXIF block (APP1 "Exif") read into plain fields, most of
// them already as display text. Nothing in it can fail: what cannot be read stays empty or zero.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kv::preview {

class TExif {
  public:
    std::string ImageDescription; // 0x010E
    std::string Make;             // 0x010F
    std::string Model;            // 0x0110
    std::uint8_t OrientationCode = 0;
    std::string Orientation;  // 0x0112
    std::string RightsNotice; // 0x8298
    bool HasExif = false;
    std::string DateTime;          // 0x0132
    std::string DateTimeTaken;     // 0x9003
    std::string DateTimeDigitized; // 0x9004
    std::string UserComment;       // 0x9286
    std::string ExposureTime;      // 0x829A
    std::string FNumber;           // 0x829D
    std::string ShutterSpeed;      // 0x9201
    std::string Aperture;          // 0x9202
    std::string MaxAperture;       // 0x9205
    std::uint8_t ExposureProgramCode = 0;
    std::string ExposureProgram;      // 0x8822
    std::int32_t ExifImageWidth = 0;  // 0xA002
    std::int32_t ExifImageHeight = 0; // 0xA003
    std::int32_t XResolution = 0;     // 0x011A, numerator only
    std::int32_t YResolution = 0;     // 0x011B, numerator only
    std::uint8_t MeteringModeCode = 0;
    std::string MeteringMode; // 0x9207
    std::uint8_t LightSourceCode = 0;
    std::string LightSource; // 0x9208
    std::uint8_t FlashCode = 0;
    std::string Flash;                  // 0x9209
    std::int16_t ISOSpeed = 0;          // 0x8827
    std::string Software;               // 0x0131
    std::string Artist;                 // 0x013B
    std::string CompressedBitsPerPixel; // 0x9102
    std::uint32_t ExifOffset = 0;       // 0x8769
    bool BigEndian = false;

    // Clears every field, then reads the first EXIF segment of the JPEG file in `data`.
    void ReadFromStream(std::span<const std::uint8_t> data);
};

// The texts of the code fields.
const char* OrientationText(unsigned code);
const char* ExposureProgramText(unsigned code);
const char* MeteringModeText(unsigned code);
const char* LightSourceText(unsigned code);
const char* FlashText(unsigned code);

} // namespace kv::preview
