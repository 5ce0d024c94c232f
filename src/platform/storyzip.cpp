// Unpacks a story's .zip into a private temporary folder. Every entry is
// checked against the limits before anything is written; each file is then
// read through libzip, which checks its checksum, and never past the size
// its directory entry gives.
#include "platform/storyzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace storyzip {

namespace {

// Lets a unique_ptr own the archive, so each early return closes it; zip_discard closes without
// writing anything back.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// A name inside the story folder ("a/b"), or "" for one that points outside
// it ("../x", "/x") or names nothing. Backslashes count as separators.
std::string InsidePath(const char* szName) {
    // Backslashes are turned first, so "..\x" and "\x" meet the same tests as "../x" and "/x". The
    // parts are then joined again without empty ones and ".": "a//./b\c" gives "a/b/c".
    std::string s(szName);
    for (char& c : s)
        if (c == '\\') c = '/';
    if (!s.empty() && s[0] == '/') return "";
    std::string out;
    size_t at = 0;
    // The last part sets at to s.size() + 1, which ends the loop; substr is thus never asked to
    // start past the end.
    while (at <= s.size()) {
        size_t end = s.find('/', at);
        if (end == std::string::npos) end = s.size();
        std::string part = s.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        // Refused rather than resolved, even where the path would stay inside, as in "a/../b".
        if (part == "..") return "";
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

std::string Damaged(const std::string& szZip, const std::string& sWhy) {
    return szZip + ": this zip is damaged (" + sWhy + ")";
}

std::string TooLarge(const std::string& szZip, const std::string& sWhy) {
    return szZip + ": this zip is too large to be a story (" + sWhy + ")";
}

// Makes every folder of the relative path sRel under sRoot (not the last part).
bool MakeParents(const std::string& sRoot, const std::string& sRel) {
    // Goes from the outermost folder inwards, since mkdir makes one level at a time: "a/b/c.txt"
    // makes "a", then "a/b".
    for (size_t at = sRel.find('/'); at != std::string::npos; at = sRel.find('/', at + 1)) {
        std::string dir = sRoot + "/" + sRel.substr(0, at);
        // Entries share folders, so one that already exists is fine; EEXIST is also what a plain
        // file of that name gives, which the stat below tells apart.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// What the checking pass hands to the writing pass. nIndex is the place in the archive, which
// differs from the place in the vector once an entry has been skipped.
struct Entry {
    zip_uint64_t nIndex;
    std::string sPath;
    zip_uint64_t cbSize;
};

}  // namespace

// Goes by the first four bytes, not the file name: "PK" 3 4 starts an entry, "PK" 5 6 starts the
// end record, which comes first in a zip without entries. A shorter or unreadable file gives
// false.
bool LooksLikeZip(const std::string& szPath) {
    FILE* f = std::fopen(szPath.c_str(), "rb");
    if (!f) return false;
    unsigned char sig[4] = {};
    const bool bRead = std::fread(sig, 1, 4, f) == 4;
    std::fclose(f);
    return bRead && sig[0] == 'P' && sig[1] == 'K' &&
           ((sig[2] == 3 && sig[3] == 4) || (sig[2] == 5 && sig[3] == 6));
}

// Can be called repeatedly: an empty m_root means there is nothing to delete. The error_code form
// keeps a failed deletion from throwing, and both paths are cleared regardless.
void Unpacked::Remove() {
    if (m_root.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
    m_root.clear();
    m_story.clear();
}

// The earlier story is removed first, so it is gone even if this zip is then refused. On success
// m_root is the folder to delete and m_story the one to play from.
bool Unpacked::Unpack(const std::string& szZip, std::string& sError, const Limits& limits) {
    Remove();
    int nErr = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(szZip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &nErr));
    if (!za) {
        // With no archive opened there is no handle to ask for the message, so it is made from the
        // code alone.
        zip_error_t ze;
        zip_error_init_with_code(&ze, nErr);
        sError = nErr == ZIP_ER_NOZIP || nErr == ZIP_ER_INCONS ? Damaged(szZip, zip_error_strerror(&ze))
                                                                : szZip + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    struct stat stZip;
    // If the size can't be had it counts as 0, and the ratio test below then refuses any total
    // above cbRatioFrom.
    const uint64_t cbPacked = stat(szZip.c_str(), &stZip) == 0 ? uint64_t(stZip.st_size) : 0;
    const zip_int64_t nEntries = zip_get_num_entries(za.get(), 0);
    if (nEntries < 0 || uint64_t(nEntries) > limits.nEntries) {
        sError = TooLarge(szZip, std::to_string(nEntries) + " entries, at most " + std::to_string(limits.nEntries));
        return false;
    }
    // Every entry checked before any is written.
    std::vector<Entry> entries;
    uint64_t cbTotal = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(nEntries); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            sError = Damaged(szZip, "entry " + std::to_string(i + 1) + ": " + zip_strerror(za.get()));
            return false;
        }
        const std::string sName = st.name;
        // Folders are made from the files' own paths when writing, so an empty folder in the zip
        // is not created.
        if (!sName.empty() && sName.back() == '/') continue;  // a folder
        const std::string sPath = InsidePath(st.name);
        if (sPath.empty()) {
            std::fprintf(stderr, "morivel: %s: skipped \"%s\": outside the story folder\n", szZip.c_str(),
                         sName.c_str());
            continue;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            sError = szZip + ": this zip is locked with a password (\"" + sName + "\" is encrypted)";
            return false;
        }
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
            sError = szZip + ": this zip is packed in a way that cannot be read (\"" + sName +
                     "\" uses compression method " + std::to_string(st.comp_method) + ")";
            return false;
        }
        if (!(st.valid & ZIP_STAT_SIZE)) {
            sError = Damaged(szZip, "\"" + sName + "\" has no size");
            return false;
        }
        // Tested before adding, so one huge claimed size can't wrap the running total past the
        // limit below.
        if (st.size > limits.cbFile) {
            sError = TooLarge(szZip, "\"" + sName + "\" unpacks to " + std::to_string(st.size) + " bytes, at most " +
                                         std::to_string(limits.cbFile));
            return false;
        }
        cbTotal += st.size;
        if (cbTotal > limits.cbTotal) {
            sError = TooLarge(szZip, "its files unpack to more than " + std::to_string(limits.cbTotal) + " bytes");
            return false;
        }
        entries.push_back({i, sPath, st.size});
    }
    // Small totals are let through whatever their ratio. Above cbRatioFrom, with an nRatio of 100
    // for example, a zip of 1,000 bytes may unpack to 100,000.
    if (cbTotal > limits.cbRatioFrom && cbTotal > limits.nRatio * cbPacked) {
        sError = TooLarge(szZip, std::to_string(cbPacked) + " bytes unpack to " + std::to_string(cbTotal) +
                                     ", more than " + std::to_string(limits.nRatio) + " times");
        return false;
    }

    const char* szTmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/morivel-story-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        sError = tmpl + ": " + std::strerror(errno);
        return false;
    }
    // From here on a folder exists on disk, so failures return through fail, which deletes it with
    // whatever was written.
    m_root = buf.data();
    auto fail = [&](const std::string& s) {
        sError = s;
        Remove();
        return false;
    };
    std::vector<char> chunk(1 << 16);
    for (const Entry& e : entries) {
        const std::string sOut = m_root + "/" + e.sPath;
        if (!MakeParents(m_root, e.sPath))
            return fail(Damaged(szZip, "\"" + e.sPath + "\" lies in a folder that is also a file"));
        // O_EXCL refuses a name already there, so two entries whose paths clean to the same one,
        // such as "a/b" and "a\b", can't overwrite each other.
        const int fd = open(sOut.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EISDIR)
                return fail(Damaged(szZip, "\"" + e.sPath + "\" is in it twice, or also as a folder"));
            return fail(sOut + ": " + std::strerror(errno));
        }
        zip_file_t* zf = zip_fopen_index(za.get(), e.nIndex, 0);
        // bOk and sWhy carry a reading failure down to the end of the loop body, so that both
        // handles are closed before it is reported.
        bool bOk = zf != nullptr;
        std::string sWhy = zf ? "" : zip_strerror(za.get());
        uint64_t cbGot = 0;
        while (bOk) {
            const zip_int64_t n = zip_fread(zf, chunk.data(), chunk.size());
            if (n < 0) {
                bOk = false;
                sWhy = zip_file_strerror(zf);
                break;
            }
            if (n == 0) break;
            cbGot += uint64_t(n);
            // Tested before the chunk is written, which keeps the disk space used within the total
            // checked above.
            if (cbGot > e.cbSize) {
                bOk = false;
                sWhy = "unpacks to more than the " + std::to_string(e.cbSize) + " bytes it claims";
                break;
            }
            // write may take only part of the chunk, so it goes on from where it stopped.
            for (zip_int64_t at = 0; at < n;) {
                const ssize_t w = write(fd, chunk.data() + at, size_t(n - at));
                if (w <= 0) {
                    // Kept before the two closes, which may change errno.
                    const std::string sErr = std::strerror(errno);
                    zip_fclose(zf);
                    close(fd);
                    return fail(sOut + ": " + sErr);
                }
                at += w;
            }
        }
        // The close comes before bOk in the condition, so it happens after a failure too, while
        // the first reason is kept.
        if (zf && zip_fclose(zf) != 0 && bOk) {
            bOk = false;
            sWhy = "its checksum does not match";
        }
        if (close(fd) != 0 && bOk) return fail(sOut + ": " + std::strerror(errno));
        if (bOk && cbGot != e.cbSize) {
            bOk = false;
            sWhy = "unpacks to " + std::to_string(cbGot) + " bytes, not the " + std::to_string(e.cbSize) + " it claims";
        }
        if (!bOk) return fail(Damaged(szZip, "\"" + e.sPath + "\": " + sWhy));
    }
    // A zip that holds one folder with everything in it plays from that folder.
    m_story = m_root;
    if (!entries.empty()) {
        // A lone file "x.txt" has no slash, so top is the whole name; it does not begin with
        // "x.txt/", and the story stays at m_root.
        const std::string top = entries[0].sPath.substr(0, entries[0].sPath.find('/'));
        bool bOneFolder = true;
        // The slash is part of the comparison, so "ab/c" does not count as lying in "a".
        for (const Entry& e : entries)
            if (e.sPath.compare(0, top.size() + 1, top + "/") != 0) bOneFolder = false;
        if (bOneFolder) m_story = m_root + "/" + top;
    }
    return true;
}

}  // namespace storyzip
