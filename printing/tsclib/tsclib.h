// The C interface of libtsclib.so, our own Tsclib: the nine calls of the TSC
// printer library that the print job makes, turned into TSPL2, plus one call of
// our own that says why the last call failed.
//
// Every call returns 1 on success and 0 on failure, as the vendor's library does.
// Text arguments are zero-terminated CP936 bytes; numbers passed as text are
// decimal. The job is collected in memory from openport to closeport and
// delivered as one piece at closeport. The calls share one job per process and
// are serialised, so a second thread waits instead of interleaving its commands.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define TSCLIB_API __attribute__((visibility("default")))

// Starts a job for `printer`: "file:PATH" (the job is written to PATH),
// "socket://host[:port]" (sent over TCP, port 9100 by default; the scheme in any
// case) or the name of a CUPS queue (sent as a raw job). Nothing is contacted
// before closeport.
TSCLIB_API int openport(const char* printer);

// SIZE width mm,height mm; GAP vertical mm,offset mm (sensor "0") or BLINE
// vertical mm,offset mm (sensor "1"); SPEED speed; DENSITY density.
TSCLIB_API int setup(const char* width, const char* height, const char* speed, const char* density,
                     const char* sensor, const char* vertical, const char* offset);

// CLS.
TSCLIB_API int clearbuffer(void);

// One TSPL command line as given, without its line end.
TSCLIB_API int sendcommand(const char* cmd);

// `content` drawn with the font fontconfig matches for `szFaceName` at `fontheight`
// dots (the em size), turned `rotation` degrees (0, 90, 180, 270) counter-clockwise
// about (x, y) as a Windows font's escapement turns it, sent as one BITMAP command. fontstyle: 0
// normal, 1 italic, 2 bold, 3 bold italic; fontunderline: 0 or 1.
// Ours: a content of several lines (separated by LF) is laid one line under another at the
// font's line spacing, each line aligned in the widest one's width: left, or with fontstyle
// + 4 centred, + 8 right; sent as a BITMAP a line or one for the block, whichever is fewer
// bytes. A content of one line prints as the vendor's call does.
TSCLIB_API int windowsfont(int x, int y, int fontheight, int rotation, int fontstyle, int fontunderline,
                           const char* szFaceName, const char* content);

// BARCODE x,y,"type",height,readable,rotation,narrow,wide,"code".
TSCLIB_API int barcode(const char* x, const char* y, const char* type, const char* height,
                       const char* readable, const char* rotation, const char* narrow, const char* wide,
                       const char* code);

// DOWNLOAD "image_name",size, followed by the bytes of the file `filename`.
TSCLIB_API int downloadpcx(const char* filename, const char* image_name);

// PRINT set,copy.
TSCLIB_API int printlabel(const char* set, const char* copy);

// Delivers the job to the printer named at openport and ends it, delivered or not.
// A printer may pause while it prints: the delivery fails only after 60 seconds
// without progress, and then resets the connection, so nothing more of the job
// reaches the printer.
TSCLIB_API int closeport(void);

// Ours: ends the open job and sends nothing of it, so that a job that failed
// half-way leaves the port free for the next one (the vendor's library sends as it
// goes and has no such call). Without an open job it does nothing. Returns 1.
TSCLIB_API int tsclib_cancelport(void);

// Ours: `progress` (or none, with a null pointer) is told, in UTF-8 and in the
// user's words, what closeport waits for while the destination takes nothing (a
// printer pausing while it prints): after a second, then every five seconds. It is
// called on the thread of closeport, with `context`, and must call no function of
// this library. Returns 1.
TSCLIB_API int tsclib_setprogress(void (*progress)(const char* text, void* context), void* context);

// Why the most recent call failed, in Chinese for the user, followed by the
// technical detail; empty when it succeeded. UTF-8 (unlike the CP936 arguments),
// valid until the next call.
TSCLIB_API const char* tsclib_lasterror(void);

#ifdef __cplusplus
}
#endif
