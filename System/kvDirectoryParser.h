// kvcDirectoryParser: lists the entries of one folder, one at a time, skipping "." and "..".
#pragma once

#include <memory>
#include <string>

namespace KV {

class kvcDirectoryParser {
public:
    static constexpr int kindFile = 1;
    static constexpr int kindFolder = 2;

    kvcDirectoryParser();
    ~kvcDirectoryParser();
    kvcDirectoryParser(const kvcDirectoryParser&) = delete;
    kvcDirectoryParser& operator=(const kvcDirectoryParser&) = delete;

    // Starts a listing of folder (nullptr or empty: the current folder) with a name pattern
    // (nullptr or empty: "*"); "*" and "?" match without regard to case. Always 0.
    int open(const wchar_t* folder, const char* pattern);

    // The next entry's bare name (or the folder followed by it) and kind (1 file, 2 folder).
    // False at the end of the listing, on an error, or when not started: hasError() tells which.
    bool next(std::wstring& name, bool withFolder, int* kind);

    void closeDirectory();

    // True when the last next() returned false because of a failure (a missing or unreadable
    // folder included), not because the listing ended; errorCode() is its system code.
    bool hasError() const;
    int errorCode() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}
