// torvane-images.exe: converts one image for the program that starts it with
// the Windows Imaging Component, inside a job that bounds its memory and
// processor time; the program kills it at the wall-clock ceiling or when the
// person stops the run. Not for a person to run.
//
//   torvane-images MAX_WIDTH SAME_FORMAT     (SAME_FORMAT: -1, or a Format)
//
// The image comes on standard input; the answer, as from the Linux converter:
//   "P <format> <width> <height>\n" <bytes>   converted
//   "R <why>\n"                               refused as unsafe to decode
//   "N\n"                                     nothing to do, no codec, or not decodable
// Exit status 3 means it ran out of memory.
//
// The bytes reach only the decoder of the format they are told to be by
// their first bytes (JPEG, PNG, TIFF, WebP, HEIF/AVIF), chosen by its
// container: never another codec installed on the system.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/images_answer.h"
#include "platform/images.h"

namespace {

using torvane::platform::images::Format;
using torvane::platform::images::kMaxDecodeBytes;

constexpr int kOutOfMemory = torvane::platform::images::kConverterOutOfMemory;
// Nothing the program hands over is larger than its download ceiling.
constexpr std::size_t kMaxInput = std::size_t{64} << 20;
// A very tall picture is narrowed rather than made taller than this.
constexpr UINT kMaxHeight = 8192;

[[noreturn]] void OutOfMemory() {
    static const char text[] = "torvane-images: out of memory\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
    ExitProcess(kOutOfMemory);
}

// A COM pointer released at the end of its scope.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_) p_->Release();
    }
    T** operator&() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A failed step; running out of memory ends the converter with its status.
bool Failed(HRESULT hr) {
    if (hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) ||
        hr == HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY))
        OutOfMemory();
    return FAILED(hr);
}

// The container the first bytes say, or none for anything else.
std::optional<GUID> Container(std::string_view b) {
    auto at = [&b](std::size_t offset, std::string_view magic) {
        return b.size() >= offset + magic.size() && b.substr(offset, magic.size()) == magic;
    };
    if (at(0, "\xFF\xD8\xFF")) return GUID_ContainerFormatJpeg;
    if (at(0, "\x89PNG\r\n\x1A\n")) return GUID_ContainerFormatPng;
    if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4))) return GUID_ContainerFormatTiff;
    if (at(0, "RIFF") && at(8, "WEBP")) return GUID_ContainerFormatWebp;
    // HEIF and AVIF (the AV1 codec's extension decodes it as HEIF).
    if (at(4, "ftyp")) return GUID_ContainerFormatHeif;
    return std::nullopt;
}

struct Picture {
    std::string bytes;
    Format format = Format::Jpeg;
    UINT width = 0;
    UINT height = 0;
};

// The encoded image, or nothing when a step fails.
std::optional<std::string> Encode(IWICImagingFactory* factory, Format format, UINT width, UINT height,
                                  std::vector<BYTE>& bgra) {
    Com<IStream> stream;
    if (Failed(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return std::nullopt;
    Com<IWICBitmapEncoder> encoder;
    if (Failed(factory->CreateEncoder(format == Format::Jpeg ? GUID_ContainerFormatJpeg : GUID_ContainerFormatPng,
                                      nullptr, &encoder)) ||
        Failed(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)))
        return std::nullopt;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    if (Failed(encoder->CreateNewFrame(&frame, &options))) return std::nullopt;
    if (format == Format::Jpeg && options) {
        // Quality 85, as on Linux; baseline is WIC's own way.
        PROPBAG2 option{};
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        value.fltVal = 0.85f;
        options->Write(1, &option, &value);
    }
    if (Failed(frame->Initialize(options.get())) || Failed(frame->SetSize(width, height))) return std::nullopt;
    // JPEG takes 24-bit BGR: the alpha (opaque throughout, or dropped as a
    // JPEG was asked for) goes, the colour laid over black as libvips does.
    WICPixelFormatGUID pixels = format == Format::Jpeg ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA;
    const WICPixelFormatGUID wanted = pixels;
    if (Failed(frame->SetPixelFormat(&pixels)) || pixels != wanted) return std::nullopt;
    UINT stride = width * 4;
    if (format == Format::Jpeg) {
        stride = (width * 3 + 3) & ~3u;
        std::vector<BYTE> bgr(static_cast<std::size_t>(stride) * height);
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const BYTE* from = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
                BYTE* to = &bgr[static_cast<std::size_t>(y) * stride + x * 3];
                for (int c = 0; c < 3; ++c) to[c] = static_cast<BYTE>(from[c] * from[3] / 255);
            }
        bgra.swap(bgr);
    }
    if (Failed(frame->WritePixels(height, stride, static_cast<UINT>(bgra.size()), bgra.data())) ||
        Failed(frame->Commit()) || Failed(encoder->Commit()))
        return std::nullopt;
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (Failed(GetHGlobalFromStream(stream.get(), &memory)) || Failed(stream->Stat(&stat, STATFLAG_NONAME)))
        return std::nullopt;
    const void* data = GlobalLock(memory);
    if (!data) return std::nullopt;
    std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return bytes;
}

std::optional<Picture> Reencode(std::string_view bytes, int maxWidth, std::optional<Format> sameFormat,
                                std::string& refusal) {
    const std::optional<GUID> container = Container(bytes);
    if (!container || maxWidth <= 0) return std::nullopt;
    Com<IWICImagingFactory> factory;
    if (Failed(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return std::nullopt;
    Com<IWICStream> stream;
    if (Failed(factory->CreateStream(&stream)) ||
        Failed(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()))))
        return std::nullopt;
    // No codec for it on this system (WebP and HEIF come with extensions):
    // the file stays as it came.
    Com<IWICBitmapDecoder> decoder;
    if (Failed(factory->CreateDecoder(*container, nullptr, &decoder)) ||
        Failed(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)))
        return std::nullopt;
    Com<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (Failed(decoder->GetFrame(0, &frame)) || Failed(frame->GetSize(&width, &height)) || width == 0 || height == 0)
        return std::nullopt;
    if (sameFormat && width <= static_cast<UINT>(maxWidth)) return std::nullopt;

    // Decompression bombs: the pixel data the header announces.
    WICPixelFormatGUID format{};
    UINT bits = 32, bands = 4;
    Com<IWICComponentInfo> info;
    Com<IWICPixelFormatInfo> formatInfo;
    if (!Failed(frame->GetPixelFormat(&format)) && !Failed(factory->CreateComponentInfo(format, &info)) &&
        !Failed(info->QueryInterface(IID_IWICPixelFormatInfo, reinterpret_cast<void**>(&formatInfo)))) {
        formatInfo->GetBitsPerPixel(&bits);
        formatInfo->GetChannelCount(&bands);
    }
    bands = std::max(bands, 1u);
    const std::uint64_t depth = std::max<std::uint64_t>(1, (bits / bands + 7) / 8);
    if (std::uint64_t{width} * height * bands * depth > kMaxDecodeBytes) {
        refusal = "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
                  std::to_string(bands) + " bands at " + std::to_string(depth * 8) +
                  " bits are more than is safe to decode";
        return std::nullopt;
    }

    // At most maxWidth wide and kMaxHeight tall, proportions kept, never enlarged.
    const double scale = std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(kMaxHeight) / height});
    const UINT outWidth = std::max(1u, static_cast<UINT>(width * scale + 0.5));
    const UINT outHeight = std::max(1u, static_cast<UINT>(height * scale + 0.5));
    Com<IWICBitmapScaler> scaler;
    IWICBitmapSource* source = frame.get();
    if (outWidth != width || outHeight != height) {
        if (Failed(factory->CreateBitmapScaler(&scaler)) ||
            Failed(scaler->Initialize(frame.get(), outWidth, outHeight, WICBitmapInterpolationModeFant)))
            return std::nullopt;
        source = scaler.get();
    }
    Com<IWICFormatConverter> converter;
    if (Failed(factory->CreateFormatConverter(&converter)) ||
        Failed(converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return std::nullopt;
    // The whole picture is decoded here: a damaged file fails rather than
    // comes out grey where its data ends.
    std::vector<BYTE> bgra(static_cast<std::size_t>(outWidth) * outHeight * 4);
    if (Failed(converter->CopyPixels(nullptr, outWidth * 4, static_cast<UINT>(bgra.size()), bgra.data())))
        return std::nullopt;

    bool transparent = false;
    for (std::size_t i = 3; i < bgra.size() && !transparent; i += 4) transparent = bgra[i] < 255;
    Picture picture;
    picture.format = sameFormat ? *sameFormat : (transparent ? Format::Png : Format::Jpeg);
    picture.width = outWidth;
    picture.height = outHeight;
    std::optional<std::string> encoded = Encode(factory.get(), picture.format, outWidth, outHeight, bgra);
    if (!encoded) return std::nullopt;
    picture.bytes = std::move(*encoded);
    return picture;
}

bool WriteAll(const std::string& bytes) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(out, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("torvane-images: started by torvane to convert one image; not for running by hand\n", stderr);
        return 2;
    }
    std::set_new_handler(OutOfMemory);
    // A crash ends the converter quietly, with no report window.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const int maxWidth = std::atoi(argv[1]);
    const int same = std::atoi(argv[2]);
    std::string bytes;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[65536];
    for (DWORD n = 0; ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0;) {
        bytes.append(buffer, n);
        if (bytes.size() > kMaxInput) return 1;
    }
    if (Failed(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    std::string refusal;
    const auto picture =
        Reencode(bytes, maxWidth, same < 0 ? std::nullopt : std::optional<Format>(static_cast<Format>(same)), refusal);
    if (picture)
        return WriteAll("P " + std::to_string(static_cast<int>(picture->format)) + " " +
                        std::to_string(picture->width) + " " + std::to_string(picture->height) + "\n") &&
                       WriteAll(picture->bytes)
                   ? 0
                   : 1;
    if (!refusal.empty()) return WriteAll("R " + refusal + "\n") ? 0 : 1;
    return WriteAll("N\n") ? 0 : 1;
}
