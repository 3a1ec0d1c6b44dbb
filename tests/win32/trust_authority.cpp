// For the https test under Wine: adds a test authority (a DER certificate
// file) to the current user's trusted root store of the Wine prefix it runs
// in, as a person would by importing it. Never run on a real system.
//   trust_authority.exe AUTHORITY.der
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_authority AUTHORITY.der\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty()) {
        std::fprintf(stderr, "trust_authority: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!CertAddEncodedCertificateToSystemStoreA("Root", reinterpret_cast<const BYTE*>(der.data()),
                                                 static_cast<DWORD>(der.size()))) {
        std::fprintf(stderr, "trust_authority: not added (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
