/*
 * Tintora colour-correction engine: the public contract.
 *
 * This header is the whole interface a host sees: the records that cross the
 * boundary, the constants, the status values and the fifteen exports. It is
 * valid C99 and C++.
 *
 * Platform notes
 * --------------
 * 32-bit Windows: the exports and the progress callback use __stdcall; records
 *   carry 32-bit pointers and match the byte offsets documented below; region
 *   handles are GDI HRGN values, the bitmap of TTRApplyPresetCorrection is an
 *   HGLOBAL, file names are in the ANSI code page.
 * Elsewhere (Linux x86-64 and i386): default calling convention and C linkage
 *   under the same names; records keep their fields and order with natural C
 *   alignment (pointers 8 bytes on 64-bit targets), while pointer-free records,
 *   memory blocks and files stay byte-exact on every target. A region handle
 *   is a pointer to a TRegion (null = no region); the bitmap "handle" of
 *   TTRApplyPresetCorrection is the address of the packed bitmap (0 = none);
 *   file names are handed to the operating system unchanged.
 *
 * Bad input
 * ---------
 * - A processed or measured image whose BytesPerPixel is not 3 or 4, or whose
 *   Width or Height is below 1, is refused with status 1 before anything is
 *   read or written.
 * - Rectangles (Area, reference areas, Rect fields, sample rectangles) that
 *   reach outside their image are clipped to it; a rectangle that is empty
 *   after clipping is measured or marked as an empty rectangle.
 * - A non-finite Gamma skips the gamma step.
 *
 * The host's duty
 * ---------------
 * - Every buffer must be as large as its geometry says: |RowStride| x Height
 *   bytes (one row for an Orientation other than 0 or 1), with each row
 *   holding Width x BytesPerPixel bytes; a destination has the geometry of
 *   its source. Region handles must be valid for the whole call.
 * - The library keeps process-wide state without locks: call it from one
 *   thread at a time. The progress callback runs on the calling thread.
 */
#ifndef TINTORA_H
#define TINTORA_H

#include <stdint.h>

#if defined(_WIN32)
#  define TTR_CALL __stdcall
#  if defined(TINTORA_BUILDING)
#    define TTR_API __declspec(dllexport)
#  elif defined(TINTORA_STATIC)
#    define TTR_API
#  else
#    define TTR_API __declspec(dllimport)
#  endif
#else
#  define TTR_CALL
#  if defined(TINTORA_BUILDING)
#    define TTR_API __attribute__((visibility("default")))
#  else
#    define TTR_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status values --------------------------------------------------- */

enum {
    TTR_OK = 0,              /* success */
    TTR_BAD_ARGUMENT = 1,    /* bad argument or nothing to do */
    TTR_NO_MEMORY = 2,       /* memory not available (and the cases the operations name) */
    TTR_CANCELLED = 3,       /* the progress callback returned 0 */
    TTR_NOTHING_STORED = 4,  /* the repeat object of the kind holds no processing */
    TTR_FILE_WRITE = 5,      /* creating or writing the last-processing file failed */
    TTR_FILE_READ = 6,       /* opening or reading a file failed, or its contents were refused */
    TTR_FILE_FORMAT = 7,     /* no "HVPRESET" magic, or a kind outside 0..5 */
    TTR_NO_PRESET = 8        /* no preset is loaded */
};

/* ---- Operation, transformation and curve constants ------------------- */

enum {
    ioColorCorrection = 0,   /* TCorrectionParams */
    ioLayerCorrection = 1,   /* TCorrectionParams */
    ioLayerColorize = 2,     /* TLayerOperationParams, Value = colour */
    ioLayerFill = 3,         /* TLayerOperationParams, Value = colour */
    ioLayerFillOutside = 4,  /* TLayerOperationParams, Value = colour */
    ioLayerJpegFilter = 5,   /* TLayerOperationParams, Value = pass count */
    ioReferencePixel = 6     /* TReferencePixelParams */
};

enum {
    tkColorize = 0,          /* tint layer pixels, keeping their brightest byte */
    tkFill = 1,              /* fill layer pixels */
    tkFillOutside = 2,       /* fill every pixel outside the layer */
    tkGrayMax = 3            /* turn layer pixels gray at their brightest byte */
};

enum {
    ctBezier = 1,            /* cubic Bezier through the middle point (default) */
    ctSmooth = 2,            /* polyline smoothed by a moving average; Param = window */
    ctLagrang = 3,           /* quadratic interpolation polynomial */
    ctOrvel = 4,             /* polyline with its corner rounded by a circle; Param = size */
    ctCircle = 5             /* circle arc between tangents; Param = size */
};

/* ---- Handles ---------------------------------------------------------- */

#if defined(_WIN32)
/* A GDI region handle (HRGN). */
typedef void *TRegionHandle;
/* A global memory handle (HGLOBAL). */
typedef void *TGlobalHandle;
#else
/* A region the host describes by a membership test: Contains returns non-zero
   when the pixel (X, Y) lies in the region, Y counted in picture order. */
typedef struct TRegion {
    int32_t (*Contains)(void *Context, int32_t X, int32_t Y);
    void *Context;
} TRegion;
/* A region handle: a pointer to a TRegion, null for no region. */
typedef TRegion *TRegionHandle;
/* The bitmap handed to TTRApplyPresetCorrection: its address. */
typedef void *TGlobalHandle;
#endif

/* ---- Small value types ------------------------------------------------ */

/* The 4 bytes of one pixel: byte k is byte position k (0 blue, 1 green,
   2 red, 3 the fourth byte of a 32-bit pixel). */
typedef struct TPixelBytes {
    uint8_t Bytes[4];
} TPixelBytes;

/* Index = input level, value = output level. */
typedef uint8_t TLevelTable[256];

/* Four level tables; table k maps byte position k of a pixel (1024 bytes). */
typedef struct TCorrectionTables {
    TLevelTable Table[4];
} TCorrectionTables;

/* A rectangle; Right and Bottom are exclusive. */
typedef struct TRect {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
} TRect;

/* The head shared by TSampleArea and every Area field: a rectangle and an
   optional region. Only these fields are read through an Area pointer, so a
   TSampleArea may be passed there. */
typedef struct TClipArea {
    int32_t Left;
    int32_t Top;
    int32_t Right;            /* exclusive */
    int32_t Bottom;           /* exclusive */
    TRegionHandle Region;     /* null: the whole rectangle */
} TClipArea;

/* The host's progress callback: called after each processed row with
   (rows done) / (rows to do); returning 0 cancels with status 3. */
typedef int32_t (TTR_CALL *TProgressCallback)(double Progress);

/* ---- Boundary records -------------------------------------------------- */
/* Offsets are those of 32-bit Windows. */

/* One pixel buffer (24 bytes). */
typedef struct TImageInfo {
    int32_t Width;            /*  0 pixels per row */
    int32_t Height;           /*  4 rows */
    int32_t RowStride;        /*  8 bytes from one stored row to the next */
    int32_t Orientation;      /* 12 0 bottom-up, 1 top-down, other: every row at Bits */
    int32_t BytesPerPixel;    /* 16 3 or 4 */
    void *Bits;               /* 20 first byte of the buffer */
} TImageInfo;

/* A piece of an image whose colours define a colour range (48 bytes). */
typedef struct TSampleArea {
    int32_t Left;             /*  0 rectangle in pixels of Image */
    int32_t Top;              /*  4 */
    int32_t Right;            /*  8 exclusive */
    int32_t Bottom;           /* 12 exclusive */
    TRegionHandle Region;     /* 16 null: the whole rectangle */
    TImageInfo Image;         /* 20 the image the sample is taken from */
    int32_t Tolerance;        /* 44 widening of the colour range, percent */
} TSampleArea;

/* A reference area for colour correction (28 bytes). */
typedef struct TReferenceArea {
    int32_t Left;             /*  0 */
    int32_t Top;              /*  4 */
    int32_t Right;            /*  8 exclusive */
    int32_t Bottom;           /* 12 exclusive */
    int32_t Reserved1;        /* 16 not read */
    int32_t Kind;             /* 20 0 white, 1 black, 2 gray, 3 colour reference */
    int32_t Reserved2;        /* 24 not read */
} TReferenceArea;

/* Operation kinds 0 and 1 (96 bytes). */
typedef struct TCorrectionParams {
    uint32_t Size;                      /*  0 96, never read */
    TImageInfo Image;                   /*  4 image measured and processed */
    void *DestBits;                     /* 28 destination buffer, may equal Image.Bits */
    int32_t AutoDetect;                 /* 32 non-zero: search points without an area */
    const TReferenceArea *Areas;        /* 36 may be null */
    int32_t AreaCount;                  /* 40 */
    int32_t WhiteMode;                  /* 44 0: white point not corrected */
    int32_t BlackMode;                  /* 48 0: black point not corrected */
    TPixelBytes WhiteTarget;            /* 52 */
    TPixelBytes BlackTarget;            /* 56 */
    int32_t WhiteTargetMode;            /* 60 0..2, other: point left where it is */
    int32_t BlackTargetMode;            /* 64 */
    TPixelBytes MidTarget;              /* 68 target of the colour reference areas */
    int32_t MidTargetMode;              /* 72 */
    const TSampleArea *Samples;         /* 76 kind 1: the layer's colours */
    int32_t SampleCount;                /* 80 kind 1 */
    const TClipArea *Area;              /* 84 may be null: kind 0 confines the correction,
                                                 kind 1 the colour search */
    double Gamma;                       /* 88 applied after the tables; 1.0 = none */
} TCorrectionParams;

/* TTRDoImageOperationPreview kinds 0 and 1 (120 bytes). */
typedef struct TPreviewParams {
    uint32_t Size;                      /*   0 120, never read */
    TImageInfo AnalysisImage;           /*   4 image measured to build the tables */
    TImageInfo Image;                   /*  28 image processed */
    void *DestBits;                     /*  52 destination of Image's geometry */
    int32_t AutoDetect;                 /*  56 */
    const TReferenceArea *Areas;        /*  60 */
    int32_t AreaCount;                  /*  64 */
    int32_t WhiteMode;                  /*  68 */
    int32_t BlackMode;                  /*  72 */
    TPixelBytes WhiteTarget;            /*  76 */
    TPixelBytes BlackTarget;            /*  80 */
    int32_t WhiteTargetMode;            /*  84 */
    int32_t BlackTargetMode;            /*  88 */
    TPixelBytes MidTarget;              /*  92 */
    int32_t MidTargetMode;              /*  96 */
    const TSampleArea *Samples;         /* 100 kind 1 */
    int32_t SampleCount;                /* 104 kind 1 */
    const TClipArea *Area;              /* 108 not read by the previews */
    double Gamma;                       /* 112 */
} TPreviewParams;

/* The Value field of TLayerOperationParams and of the layer repeat objects. */
typedef union TOperationValue {
    TPixelBytes Color;        /* kinds 2..4 */
    int32_t Passes;           /* kind 5 */
} TOperationValue;

/* Operation kinds 2..5 (48 bytes). */
typedef struct TLayerOperationParams {
    uint32_t Size;                      /*  0 48, never read */
    TImageInfo Image;                   /*  4 image searched and processed */
    void *DestBits;                     /* 28 */
    const TSampleArea *Samples;         /* 32 */
    int32_t SampleCount;                /* 36 */
    const TClipArea *Area;              /* 40 may be null: confines the search (and kind 5's thinning) */
    TOperationValue Value;              /* 44 colour, or pass count for kind 5 */
} TLayerOperationParams;

/* Operation kind 6 (44 bytes). */
typedef struct TReferencePixelParams {
    uint32_t Size;                      /*  0 44, never read */
    TImageInfo Image;                   /*  4 image measured */
    const TRect *Rect;                  /* 28 may be null: whole image */
    int32_t Mode;                       /* 32 pick mode 1..4 */
    int32_t White;                      /* 36 non-zero: white reference, 0: black */
    TPixelBytes Result;                 /* 40 written */
} TReferencePixelParams;

/* TTRDoRepeatedImageOperation (36 bytes). */
typedef struct TRepeatParams {
    uint32_t Size;                      /*  0 36, never read */
    TImageInfo Image;                   /*  4 image processed (and searched) */
    void *DestBits;                     /* 28 */
    const TClipArea *Area;              /* 32 may be null */
} TRepeatParams;

/* TTRExtractImageColor (36 bytes). */
typedef struct TAreaColorParams {
    uint32_t Size;                      /*  0 36, never read */
    TImageInfo Image;                   /*  4 */
    const TRect *Rect;                  /* 28 may be null: whole image */
    TPixelBytes Result;                 /* 32 written: the mean colour */
} TAreaColorParams;

/* TTRExtractImageRegionsColor (40 bytes). */
typedef struct TAreasColorParams {
    uint32_t Size;                      /*  0 40, never read */
    TImageInfo Image;                   /*  4 */
    const TReferenceArea *Areas;        /* 28 may be null */
    int32_t AreaCount;                  /* 32 */
    TPixelBytes Result;                 /* 36 written: mean of the colour reference areas */
} TAreasColorParams;

/* Which measured levels were mapped to which targets (26 bytes, packed). */
typedef struct TCorrectionPoints {
    uint16_t Kind;                      /*  0 5: black and white only, 7: three points */
    TPixelBytes BlackMeasured;          /*  2 */
    TPixelBytes BlackTarget;            /*  6 */
    TPixelBytes MidMeasured;            /* 10 kind 7 */
    TPixelBytes MidTarget;              /* 14 kind 7 */
    TPixelBytes WhiteMeasured;          /* 18 */
    TPixelBytes WhiteTarget;            /* 22 */
} TCorrectionPoints;

/* The tone-curve family and its parameter (8 bytes). */
typedef struct TCurveSetting {
    uint32_t CurveType;                 /* 0 ctBezier..ctCircle; other values draw nothing */
    float Param;                        /* 4 used by families 2, 4 and 5 */
} TCurveSetting;

/* A colour range (12 bytes): RG and BG are red/green and blue/green in
   hundredths, Max the largest of the three colour bytes. */
typedef struct TColorRange {
    uint16_t LowRG, HighRG;
    uint16_t LowBG, HighBG;
    uint16_t LowMax, HighMax;
} TColorRange;

/* ---- Exports (ordinal in brackets) ------------------------------------ */

/* [1] Runs operation Kind (0..6) with the record of that kind; kind 6 takes
   no progress. Success replaces the repeat object of kinds 0..5. */
TTR_API int32_t TTR_CALL TTRDoImageOperation(uint32_t Kind, void *Params,
                                             TProgressCallback Progress);

/* [2] Repeats the stored processing of Kind (0..5) on a new image; 4 when
   nothing is stored. */
TTR_API int32_t TTR_CALL TTRDoRepeatedImageOperation(uint32_t Kind, const TRepeatParams *Params,
                                                     TProgressCallback Progress);

/* [3] -1 when Kind (0..5) holds a processing, otherwise 0. */
TTR_API int32_t TTR_CALL TTRIsRepeatedOperationAvailable(uint32_t Kind);

/* [4] Mean colour of a rectangle (or the whole image) into Params->Result. */
TTR_API int32_t TTR_CALL TTRExtractImageColor(TAreaColorParams *Params);

/* [5] Writes the stored processing of Kind to a file ("HVPRESET" format).
   An existing file is replaced only once the new one is complete. */
TTR_API int32_t TTR_CALL TTRSaveLastProcessing(const char *FileName, uint32_t Kind);

/* [6] Reads a last-processing file into the repeat object of its kind; the
   kind read is stored through Kind. */
TTR_API int32_t TTR_CALL TTRLoadLastProcessing(const char *FileName, uint32_t *Kind);

/* [7] Drops any loaded preset and loads the named file as the new one. */
TTR_API int32_t TTR_CALL TTRSetPresetFile(const char *FileName);

/* [8] Applies the loaded preset in place to a packed 24-bit bottom-up bitmap
   (a BITMAPINFOHEADER followed by the rows). */
TTR_API int32_t TTR_CALL TTRApplyPresetCorrection(TGlobalHandle Bitmap);

/* [9] Mean colour of the colour reference areas (kind 3) into Params->Result. */
TTR_API int32_t TTR_CALL TTRExtractImageRegionsColor(TAreasColorParams *Params);

/* [10] Builds the correction from AnalysisImage and applies it to Image,
   kinds 0 and 1; stores nothing. */
TTR_API int32_t TTR_CALL TTRDoImageOperationPreview(uint32_t Kind, const TPreviewParams *Params);

/* [11] Copies the stored processing of Kind, behind a 4-byte kind prefix,
   into Buffer; with Buffer null returns the bytes needed. */
TTR_API int32_t TTR_CALL TTRGetLastProcessing(uint32_t Kind, void *Buffer, int32_t Size);

/* [12] Restores a block made by TTRGetLastProcessing; the kind read from the
   block is stored through Kind. Returns the bytes accepted, 0 when refused. */
TTR_API int32_t TTR_CALL TTRSetLastProcessing(uint32_t *Kind, const void *Data, int32_t Size);

/* [13] Sets the tone-curve family and parameter (no check of the values). */
TTR_API void TTR_CALL TTRSetCurve(const TCurveSetting *Setting);

/* [14] Reads the tone-curve setting back. */
TTR_API void TTR_CALL TTRGetCurve(TCurveSetting *Setting);

/* [15] Stores a pointer that nothing in the library reads. */
TTR_API void TTR_CALL SetDecryptionKey(void *Key);

#ifdef __cplusplus
}
#endif

/* ---- Layout checks ------------------------------------------------------ */

#define TTR_CONCAT2(a, b) a##b
#define TTR_CONCAT(a, b) TTR_CONCAT2(a, b)
#if defined(__cplusplus)
#  define TTR_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define TTR_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#  define TTR_STATIC_ASSERT(c, m) typedef char TTR_CONCAT(ttr_layout_check_, __LINE__)[(c) ? 1 : -1]
#endif

#include <stddef.h>
TTR_STATIC_ASSERT(sizeof(TPixelBytes) == 4, "TPixelBytes");
TTR_STATIC_ASSERT(sizeof(TCorrectionTables) == 1024, "TCorrectionTables");
TTR_STATIC_ASSERT(sizeof(TReferenceArea) == 28, "TReferenceArea");
TTR_STATIC_ASSERT(sizeof(TCorrectionPoints) == 26, "TCorrectionPoints");
TTR_STATIC_ASSERT(offsetof(TCorrectionPoints, BlackMeasured) == 2, "TCorrectionPoints");
TTR_STATIC_ASSERT(offsetof(TCorrectionPoints, WhiteTarget) == 22, "TCorrectionPoints");
TTR_STATIC_ASSERT(sizeof(TCurveSetting) == 8, "TCurveSetting");
TTR_STATIC_ASSERT(sizeof(TColorRange) == 12, "TColorRange");
TTR_STATIC_ASSERT(sizeof(TRect) == 16, "TRect");
#if UINTPTR_MAX == 0xFFFFFFFFu
TTR_STATIC_ASSERT(sizeof(TImageInfo) == 24, "TImageInfo");
TTR_STATIC_ASSERT(offsetof(TImageInfo, Bits) == 20, "TImageInfo");
TTR_STATIC_ASSERT(sizeof(TClipArea) == 20, "TClipArea");
TTR_STATIC_ASSERT(sizeof(TSampleArea) == 48, "TSampleArea");
TTR_STATIC_ASSERT(offsetof(TSampleArea, Image) == 20, "TSampleArea");
TTR_STATIC_ASSERT(offsetof(TSampleArea, Tolerance) == 44, "TSampleArea");
TTR_STATIC_ASSERT(sizeof(TCorrectionParams) == 96, "TCorrectionParams");
TTR_STATIC_ASSERT(offsetof(TCorrectionParams, DestBits) == 28, "TCorrectionParams");
TTR_STATIC_ASSERT(offsetof(TCorrectionParams, WhiteTarget) == 52, "TCorrectionParams");
TTR_STATIC_ASSERT(offsetof(TCorrectionParams, MidTargetMode) == 72, "TCorrectionParams");
TTR_STATIC_ASSERT(offsetof(TCorrectionParams, Samples) == 76, "TCorrectionParams");
TTR_STATIC_ASSERT(offsetof(TCorrectionParams, Area) == 84, "TCorrectionParams");
TTR_STATIC_ASSERT(offsetof(TCorrectionParams, Gamma) == 88, "TCorrectionParams");
TTR_STATIC_ASSERT(sizeof(TPreviewParams) == 120, "TPreviewParams");
TTR_STATIC_ASSERT(offsetof(TPreviewParams, Image) == 28, "TPreviewParams");
TTR_STATIC_ASSERT(offsetof(TPreviewParams, DestBits) == 52, "TPreviewParams");
TTR_STATIC_ASSERT(offsetof(TPreviewParams, AutoDetect) == 56, "TPreviewParams");
TTR_STATIC_ASSERT(offsetof(TPreviewParams, MidTargetMode) == 96, "TPreviewParams");
TTR_STATIC_ASSERT(offsetof(TPreviewParams, Samples) == 100, "TPreviewParams");
TTR_STATIC_ASSERT(offsetof(TPreviewParams, SampleCount) == 104, "TPreviewParams");
TTR_STATIC_ASSERT(offsetof(TPreviewParams, Area) == 108, "TPreviewParams");
TTR_STATIC_ASSERT(offsetof(TPreviewParams, Gamma) == 112, "TPreviewParams");
TTR_STATIC_ASSERT(sizeof(TLayerOperationParams) == 48, "TLayerOperationParams");
TTR_STATIC_ASSERT(offsetof(TLayerOperationParams, Samples) == 32, "TLayerOperationParams");
TTR_STATIC_ASSERT(offsetof(TLayerOperationParams, Area) == 40, "TLayerOperationParams");
TTR_STATIC_ASSERT(offsetof(TLayerOperationParams, Value) == 44, "TLayerOperationParams");
TTR_STATIC_ASSERT(sizeof(TReferencePixelParams) == 44, "TReferencePixelParams");
TTR_STATIC_ASSERT(offsetof(TReferencePixelParams, Mode) == 32, "TReferencePixelParams");
TTR_STATIC_ASSERT(offsetof(TReferencePixelParams, Result) == 40, "TReferencePixelParams");
TTR_STATIC_ASSERT(sizeof(TRepeatParams) == 36, "TRepeatParams");
TTR_STATIC_ASSERT(offsetof(TRepeatParams, Area) == 32, "TRepeatParams");
TTR_STATIC_ASSERT(sizeof(TAreaColorParams) == 36, "TAreaColorParams");
TTR_STATIC_ASSERT(offsetof(TAreaColorParams, Result) == 32, "TAreaColorParams");
TTR_STATIC_ASSERT(sizeof(TAreasColorParams) == 40, "TAreasColorParams");
TTR_STATIC_ASSERT(offsetof(TAreasColorParams, Result) == 36, "TAreasColorParams");
#endif

#endif /* TINTORA_H */
