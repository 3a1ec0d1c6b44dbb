#pragma once
// Temporary drives for tests: a fresh folder with its own drive-map prefix,
// drive letters mapped to empty folders, and a working folder. Everything
// goes away (and the current directory comes back) when the object does.
//
//   TempDrives t;                                  // prefix with drive C:
//   std::string e = t.AddDrive('E');               // E:\ -> empty folder
//   TempDrives::WriteFile(e + "/www/old.html", "x");   // parents are made
//   TempDrives::MakeReadOnly(e + "/www/old.html");
//   TempDrives::WriteFile(t.Favorites() + "/News.url", "[InternetShortcut]\r\nURL=http://a/\r\n");
//   t.EnterWorkFolder();                           // "TORVANE.ini" lands in t.Work()
//
// Paths given to the static helpers are native ones; setup failures throw,
// which fails the test that hit them.
#include <map>
#include <string>
#include <string_view>

namespace torvane::test {

class TempDrives {
public:
    TempDrives();
    ~TempDrives();
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    // The temporary folder that holds everything else.
    const std::string& Root() const { return root_; }
    // The drive-map prefix (Root()/prefix) and its drive C: folder.
    std::string Prefix() const { return root_ + "/prefix"; }
    std::string DriveC() const { return Prefix() + "/drive_c"; }
    // The logged-on user's Favorites folder on drive C: (made by the prefix).
    std::string Favorites() const;

    // Maps `letter` to a new empty folder Root()/drive_<letter>; returns it.
    std::string AddDrive(char letter);

    // Root()/work, made on first use.
    std::string Work() const;
    // Makes Work() the current directory; the old one comes back in the
    // destructor.
    void EnterWorkFolder();

    static void WriteFile(const std::string& nativePath, std::string_view bytes);
    static std::string ReadFile(const std::string& nativePath);
    // The files of a folder (not its sub-folders), name -> bytes.
    static std::map<std::string, std::string> ReadFolder(const std::string& nativePath);
    static bool Exists(const std::string& nativePath);
    static void MakeDir(const std::string& nativePath);
    // Takes away every write permission, which the file layer reports as the
    // read-only attribute.
    static void MakeReadOnly(const std::string& nativePath);

private:
    std::string root_;
    std::string savedCwd_;
};

} // namespace torvane::test
