// DirectShow's plain data: media types, allocator properties, pin and filter
// information, quality messages, sample properties and the registration
// records.
#pragma once

#include "compat/com.h"
#include "compat/types.h"

struct IBaseFilter;
struct IFilterGraph;

// ---- Media types --------------------------------------------------------
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;    // unused; released by whoever frees the type
    ULONG cbFormat;    // bytes at pbFormat
    BYTE* pbFormat;    // CoTaskMemAlloc'ed format block, or null
};
static_assert(sizeof(AM_MEDIA_TYPE) == 88, "AM_MEDIA_TYPE layout");

// ---- Allocators ---------------------------------------------------------
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

// IMemAllocator::GetBuffer flags.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
constexpr DWORD AM_GBF_NOWAIT = 4;
constexpr DWORD AM_GBF_NODDSURFACELOCK = 8;

// ---- Pins and filters -----------------------------------------------------
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128
#define CHARS_IN_GUID 39

enum PIN_DIRECTION : int {  // int-sized, as the SDK's enums are
    PINDIR_INPUT = 0,
    PINDIR_OUTPUT = 1,
};

struct PIN_INFO {
    IBaseFilter* pFilter;  // holds a reference the caller releases
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // holds a reference the caller releases
};

enum FILTER_STATE : int {
    State_Stopped = 0,
    State_Paused = 1,
    State_Running = 2,
};

// ---- Quality ------------------------------------------------------------------
enum QualityMessageType {
    Famine = 0,
    Flood = 1,
};

struct Quality {
    QualityMessageType Type;
    LONG Proportion;  // 1000 = keep the rate; less means slow down
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};
static_assert(sizeof(Quality) == 24, "Quality layout");

// ---- Sample properties (IMediaSample2) --------------------------------------
enum {
    AM_SAMPLE_SPLICEPOINT = 0x1,
    AM_SAMPLE_PREROLL = 0x2,
    AM_SAMPLE_DATADISCONTINUITY = 0x4,
    AM_SAMPLE_TYPECHANGED = 0x8,
    AM_SAMPLE_TIMEVALID = 0x10,
    AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
    AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
    AM_SAMPLE_STOPVALID = 0x100,
    AM_SAMPLE_ENDOFSTREAM = 0x200,
    AM_STREAM_MEDIA = 0,
    AM_STREAM_CONTROL = 1,
};

struct AM_SAMPLE2_PROPERTIES {
    DWORD cbData;  // bytes of this structure the caller supplies or wants
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;  // AM_SAMPLE_*
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
};
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64, "AM_SAMPLE2_PROPERTIES layout");

// ---- Registration records -------------------------------------------------
enum {
    MERIT_PREFERRED = 0x800000,
    MERIT_NORMAL = 0x600000,
    MERIT_UNLIKELY = 0x400000,
    MERIT_DO_NOT_USE = 0x200000,
    MERIT_SW_COMPRESSOR = 0x100000,
    MERIT_HW_COMPRESSOR = 0x100050,
};

struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGFILTERPINS {
    LPWSTR strName;  // not const, as published
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

enum {
    REG_PINFLAG_B_ZERO = 0x1,
    REG_PINFLAG_B_RENDERER = 0x2,
    REG_PINFLAG_B_MANY = 0x4,
    REG_PINFLAG_B_OUTPUT = 0x8,
};

struct REGFILTERPINS2 {
    DWORD dwFlags;  // REG_PINFLAG_*
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

// dwVersion 1 uses cPins/rgPins, version 2 cPins2/rgPins2.
struct REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    union {
        __extension__ struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        __extension__ struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

// Returned by IFilterMapper::EnumMatchingFilters; only passed through.
struct IEnumRegFilters : IUnknown {};
