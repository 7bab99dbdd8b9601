// ELF core file of one thread on Linux x86-64: notes (status with registers, process info,
// floating-point state, auxiliary vector, mapped files) and the memory a backtrace reads.
// Everything lives in fixed storage and goes out with pwrite, so the handler can call it.
#include "platform/kvPlatformCoreDump.h"

#include <csignal>
#include <cstring>

#include <elf.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <ucontext.h>
#include <unistd.h>

namespace KV {
namespace kvnPlatform {

namespace {

// Turns a captured crash context and the table of mapped memory into an ELF core file on an
// already open handle. The work runs in two passes: kvWriteCoreDump first picks the memory
// segments and adds up the size of the notes, then writes headers, notes and memory at the offsets
// that follow from those sums. A note whose planned size differs from what is written would
// therefore shift or overwrite what comes after it. The segment list, the auxiliary vector buffer
// and the two process structures are shared static storage, so only one dump may run at a time.
constexpr std::uint64_t pageSize = 4096;
// Room below the stack pointer that leaf functions use without moving it.
constexpr std::uint64_t redZone = 128;
// These four limits bound the size of the file: the first caps the stack, the next two decide
// whether a mapping is taken at all, and the last is the budget they share.
constexpr std::uint64_t stackLimit = 8u << 20;
constexpr std::uint64_t fileDataLimit = 4u << 20;
constexpr std::uint64_t anonymousLimit = 1u << 20;
constexpr std::uint64_t totalLimit = 64u << 20;
// Size of one write when memory is copied, and so the most that is lost around a single unreadable
// page.
constexpr std::uint64_t copyChunk = 64 * 1024;
// Request code for arch_prctl that reads the FS base, which locates the thread's local storage.
constexpr int archGetFs = 0x1003;

// One block of memory chosen for the file; it becomes one PT_LOAD header and one run of bytes, in
// the same order.
struct Segment {
    std::uint64_t address;
    std::uint64_t size;
    std::uint32_t flags;
};

// Sized like the mapping table, because each mapping yields at most one segment; the stack's own
// mapping is skipped in the second step of selectSegments.
Segment segments[kvcMappingTable::capacity];
char auxiliaryVector[8192];

// Rounds up to a multiple of alignment, which must not be zero: 5 with 4 gives 8, and 8 stays 8.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Paths of real files are absolute in the mapping list; anonymous blocks have an empty path and
// kernel areas a name in brackets.
bool isFileMapping(const kvMapping& mapping)
{
    return mapping.path[0] == '/';
}

std::uint32_t segmentFlags(const kvMapping& mapping)
{
    return (mapping.readable ? PF_R : 0u) | (mapping.writable ? PF_W : 0u) | (mapping.executable ? PF_X : 0u);
}

// The memory a debugger needs from the core and cannot read from a file: the stack first,
// then the data of the program and its libraries, then small anonymous blocks (loader lists,
// thread storage), within a total bound.
std::size_t selectSegments(const kvcMappingTable& mappings, std::uint64_t stackPointer)
{
    std::size_t count = 0;
    std::uint64_t budget = totalLimit;
    const kvMapping* stack = mappings.findStack(stackPointer);
    if (stack != nullptr) {
        std::uint64_t start = stackPointer > redZone ? (stackPointer - redZone) & ~(pageSize - 1) : 0;
        if (start < stack->start)
            start = stack->start;
        std::uint64_t size = stack->end - start;
        if (size > stackLimit)
            size = stackLimit;
        segments[count++] = {start, size, segmentFlags(*stack)};
        budget -= size;
    }
    for (std::size_t index = 0; index < mappings.count_; ++index) {
        const kvMapping& mapping = mappings.mappings_[index];
        if (&mapping == stack || !mapping.readable || mapping.shared)
            continue;
        if (std::strcmp(mapping.path, "[vvar]") == 0 || std::strcmp(mapping.path, "[vsyscall]") == 0)
            continue;
        const std::uint64_t size = mapping.end - mapping.start;
        if (isFileMapping(mapping)) {
            if (mapping.executable || size > fileDataLimit)
                continue;
        } else if (size > anonymousLimit) {
            continue;
        }
        if (size > budget)
            continue;
        budget -= size;
        segments[count++] = {mapping.start, size, segmentFlags(mapping)};
    }
    return count;
}

// Writes notes one after another from a fixed offset. For each note the calls are begin, one or
// more put, then end, with the same description size given to begin and end.
class NoteWriter {
public:
    NoteWriter(int handle, std::uint64_t offset)
        : handle_(handle)
        , offset_(offset)
    {
    }

    // Size of a whole note in the file: 12 bytes of header, 8 for the padded name and the
    // description rounded up to 4. A description of 71 bytes takes 12 + 8 + 72 = 92.
    static std::uint64_t noteSize(std::uint64_t descriptionSize)
    {
        return sizeof(Elf64_Nhdr) + 8 + alignUp(descriptionSize, 4);
    }

    void begin(std::uint32_t type, std::uint64_t descriptionSize)
    {
        Elf64_Nhdr header;
        // The name length counts "CORE" and its terminator but not the padding, while the
        // description length is likewise the unpadded one.
        header.n_namesz = 5;
        header.n_descsz = static_cast<Elf64_Word>(descriptionSize);
        header.n_type = type;
        put(&header, sizeof(header));
        const char name[8] = {'C', 'O', 'R', 'E', 0, 0, 0, 0};
        put(name, sizeof(name));
    }
    void put(const void* data, std::uint64_t size)
    {
        // A failure is remembered and the offset still moves on, so later notes land where the
        // headers say they are.
        if (!kvSafeWriteAt(handle_, data, static_cast<std::size_t>(size), offset_))
            ok_ = false;
        offset_ += size;
    }
    void end(std::uint64_t descriptionSize)
    {
        // The gap is 0 to 3 bytes; a description of 71 bytes gets one zero.
        const std::uint64_t padding = alignUp(descriptionSize, 4) - descriptionSize;
        const char zeros[4] = {0, 0, 0, 0};
        if (padding > 0)
            put(zeros, padding);
    }
    bool ok() const { return ok_; }

private:
    int handle_;
    std::uint64_t offset_;
    bool ok_ = true;
};

void fillStatus(const kvCrashContext& context, elf_prstatus& status)
{
    std::memset(&status, 0, sizeof(status));
    // A context without a signal number is recorded as an abort, so the debugger has a signal to
    // show.
    const int signalNumber = context.signalNumber != 0 ? context.signalNumber : SIGABRT;
    status.pr_info.si_signo = signalNumber;
    status.pr_info.si_code = context.signalCode;
    status.pr_cursig = static_cast<short>(signalNumber);
    // The thread's id, not the process's, goes here; the process id is in the process info note.
    status.pr_pid = context.threadId;
    status.pr_ppid = getppid();
    status.pr_pgrp = getpgrp();
    status.pr_sid = getsid(0);
    user_regs_struct registers;
    std::memset(&registers, 0, sizeof(registers));
    const kvCrashRegisters& from = context.registers;
    registers.r15 = from.r15;
    registers.r14 = from.r14;
    registers.r13 = from.r13;
    registers.r12 = from.r12;
    registers.rbp = from.rbp;
    registers.rbx = from.rbx;
    registers.r11 = from.r11;
    registers.r10 = from.r10;
    registers.r9 = from.r9;
    registers.r8 = from.r8;
    registers.rax = from.rax;
    registers.rcx = from.rcx;
    registers.rdx = from.rdx;
    registers.rsi = from.rsi;
    registers.rdi = from.rdi;
    // All ones means that the thread was not inside a system call, so a debugger does not try to
    // restart one.
    registers.orig_rax = ~0ull;
    registers.rip = from.rip;
    registers.cs = from.cs;
    registers.eflags = from.eflags;
    registers.rsp = from.rsp;
    registers.ss = from.ss;
    unsigned long threadBase = 0;
    // The call reads the base of the calling thread, so the dump has to be written on the thread
    // it describes. On failure the field stays zero.
    if (syscall(SYS_arch_prctl, archGetFs, &threadBase) == 0)
        registers.fs_base = threadBase;
    static_assert(sizeof(registers) == sizeof(status.pr_reg), "register block layout");
    std::memcpy(&status.pr_reg, &registers, sizeof(registers));
    const ucontext_t* machineContext = static_cast<const ucontext_t*>(context.machineContext);
    // The same condition decides in kvWriteCoreDump whether the floating-point note is written;
    // the two must agree.
    status.pr_fpvalid = machineContext != nullptr && machineContext->uc_mcontext.fpregs != nullptr ? 1 : 0;
}

void fillProcessInfo(const char* programName, elf_prpsinfo& info)
{
    std::memset(&info, 0, sizeof(info));
    info.pr_sname = 'R';
    info.pr_uid = geteuid();
    info.pr_gid = getegid();
    info.pr_pid = getpid();
    info.pr_ppid = getppid();
    info.pr_pgrp = getpgrp();
    info.pr_sid = getsid(0);
    // Copying one byte less than the field holds keeps the terminator that memset put there;
    // longer names are cut.
    std::strncpy(info.pr_fname, programName, sizeof(info.pr_fname) - 1);
    std::strncpy(info.pr_psargs, programName, sizeof(info.pr_psargs) - 1);
}

} // namespace

bool kvWriteCoreDump(int handle, const kvCrashContext& context, const kvcMappingTable& mappings,
                     const char* programName)
{
    const std::size_t segmentCount = selectSegments(mappings, context.registers.rsp);

    // Read before the sizes are added up, since its length is part of the plan. If nothing could
    // be read, the note is left out of both the plan and the file.
    const long auxiliaryRead = kvSafeReadFile("/proc/self/auxv", auxiliaryVector, sizeof(auxiliaryVector));
    const std::uint64_t auxiliarySize = auxiliaryRead > 0 ? static_cast<std::uint64_t>(auxiliaryRead) : 0;

    std::uint64_t fileCount = 0;
    std::uint64_t fileNamesSize = 0;
    for (std::size_t index = 0; index < mappings.count_; ++index) {
        if (isFileMapping(mappings.mappings_[index])) {
            ++fileCount;
            fileNamesSize += std::strlen(mappings.mappings_[index].path) + 1;
        }
    }
    // Two leading numbers take 16 bytes, each file three numbers of 8, then the names with their
    // terminators. Files "/a" and "/bc" give 16 + 48 + 3 + 4 = 71. The loops that write this note
    // must select the same mappings.
    const std::uint64_t fileNoteSize = 16 + fileCount * 24 + fileNamesSize;

    const ucontext_t* machineContext = static_cast<const ucontext_t*>(context.machineContext);
    const bool hasFloatState = machineContext != nullptr && machineContext->uc_mcontext.fpregs != nullptr;
    const std::uint64_t floatStateSize = hasFloatState ? sizeof(*machineContext->uc_mcontext.fpregs) : 0;

    std::uint64_t notesSize = NoteWriter::noteSize(sizeof(elf_prstatus)) + NoteWriter::noteSize(sizeof(elf_prpsinfo));
    if (hasFloatState)
        notesSize += NoteWriter::noteSize(floatStateSize);
    if (auxiliarySize > 0)
        notesSize += NoteWriter::noteSize(auxiliarySize);
    notesSize += NoteWriter::noteSize(fileNoteSize);

    const std::uint64_t headerCount = 1 + segmentCount;
    // One header describes the notes and one each segment. With three segments the notes start at
    // 64 + 4 * 56 = 288, and 3000 bytes of notes then put the memory at 4096.
    const std::uint64_t notesOffset = sizeof(Elf64_Ehdr) + headerCount * sizeof(Elf64_Phdr);
    const std::uint64_t dataOffset = alignUp(notesOffset + notesSize, pageSize);

    bool ok = true;
    Elf64_Ehdr header;
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_ident[EI_OSABI] = ELFOSABI_NONE;
    header.e_type = ET_CORE;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = static_cast<Elf64_Half>(headerCount);
    // The write stands left of the && so that it is attempted even after an earlier one failed.
    ok = kvSafeWriteAt(handle, &header, sizeof(header), 0) && ok;

    Elf64_Phdr program;
    std::memset(&program, 0, sizeof(program));
    // Notes are not part of the process's memory, so address and memory size stay zero.
    program.p_type = PT_NOTE;
    program.p_offset = notesOffset;
    program.p_filesz = notesSize;
    program.p_align = 4;
    std::uint64_t headerOffset = sizeof(Elf64_Ehdr);
    ok = kvSafeWriteAt(handle, &program, sizeof(program), headerOffset) && ok;
    headerOffset += sizeof(Elf64_Phdr);

    std::uint64_t contentOffset = dataOffset;
    for (std::size_t index = 0; index < segmentCount; ++index) {
        std::memset(&program, 0, sizeof(program));
        program.p_type = PT_LOAD;
        // Segment sizes are whole pages and the data starts on a page boundary, so file offset and
        // address both remain multiples of the alignment.
        program.p_offset = contentOffset;
        program.p_vaddr = segments[index].address;
        program.p_filesz = segments[index].size;
        program.p_memsz = segments[index].size;
        program.p_flags = segments[index].flags;
        program.p_align = pageSize;
        ok = kvSafeWriteAt(handle, &program, sizeof(program), headerOffset) && ok;
        headerOffset += sizeof(Elf64_Phdr);
        contentOffset += segments[index].size;
    }

    NoteWriter notes(handle, notesOffset);
    static elf_prstatus status;
    fillStatus(context, status);
    // The status note comes first because readers take it as the start of a thread, to which the
    // floating-point note then belongs.
    notes.begin(NT_PRSTATUS, sizeof(status));
    notes.put(&status, sizeof(status));
    notes.end(sizeof(status));

    static elf_prpsinfo processInfo;
    fillProcessInfo(programName, processInfo);
    notes.begin(NT_PRPSINFO, sizeof(processInfo));
    notes.put(&processInfo, sizeof(processInfo));
    notes.end(sizeof(processInfo));

    if (hasFloatState) {
        notes.begin(NT_FPREGSET, floatStateSize);
        notes.put(machineContext->uc_mcontext.fpregs, floatStateSize);
        notes.end(floatStateSize);
    }
    if (auxiliarySize > 0) {
        notes.begin(NT_AUXV, auxiliarySize);
        notes.put(auxiliaryVector, auxiliarySize);
        notes.end(auxiliarySize);
    }

    notes.begin(NT_FILE, fileNoteSize);
    const std::uint64_t fileHeader[2] = {fileCount, pageSize};
    notes.put(fileHeader, sizeof(fileHeader));
    for (std::size_t index = 0; index < mappings.count_; ++index) {
        const kvMapping& mapping = mappings.mappings_[index];
        if (!isFileMapping(mapping))
            continue;
        // File offsets are given in units of the page size written just before: an offset of
        // 0x3000 becomes 3.
        const std::uint64_t entry[3] = {mapping.start, mapping.end, mapping.offset / pageSize};
        notes.put(entry, sizeof(entry));
    }
    // The names follow after the last entry and carry no index, so both loops must go through the
    // table in the same order.
    for (std::size_t index = 0; index < mappings.count_; ++index) {
        const kvMapping& mapping = mappings.mappings_[index];
        if (isFileMapping(mapping))
            notes.put(mapping.path, std::strlen(mapping.path) + 1);
    }
    notes.end(fileNoteSize);
    ok = notes.ok() && ok;

    // Memory goes out in pieces: a piece the kernel cannot read stays a hole of zeros.
    contentOffset = dataOffset;
    // Follows the same order and sizes as the header loop, so each segment lands at the offset
    // announced for it. A segment of 150000 bytes goes out as 65536, 65536 and 18928.
    for (std::size_t index = 0; index < segmentCount; ++index) {
        for (std::uint64_t done = 0; done < segments[index].size; done += copyChunk) {
            const std::uint64_t piece =
                segments[index].size - done < copyChunk ? segments[index].size - done : copyChunk;
            // The result is not added to ok: memory that cannot be read must not make the rest of
            // the dump count as failed.
            kvSafeWriteAt(handle, reinterpret_cast<const void*>(segments[index].address + done),
                          static_cast<std::size_t>(piece), contentOffset + done);
        }
        contentOffset += segments[index].size;
    }
    // The file reaches the end of the last segment even when its end could not be read.
    return ok && ftruncate(handle, static_cast<off_t>(contentOffset)) == 0;
}

} // namespace kvnPlatform
} // namespace KV
