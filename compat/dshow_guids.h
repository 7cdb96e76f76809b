// DirectShow's interface ids, class ids, media types and format types.
// Declared here; defined once, with the published values, in
// compat/guids.cpp.
#pragma once

#include "compat/guid.h"

// ---- Interfaces -----------------------------------------------------------
EXTERN_C const IID IID_IMediaFilter;
EXTERN_C const IID IID_IBaseFilter;
EXTERN_C const IID IID_IPin;
EXTERN_C const IID IID_IEnumPins;
EXTERN_C const IID IID_IEnumMediaTypes;
EXTERN_C const IID IID_IEnumFilters;
EXTERN_C const IID IID_IMemInputPin;
EXTERN_C const IID IID_IMemAllocator;
EXTERN_C const IID IID_IMemAllocatorCallbackTemp;
EXTERN_C const IID IID_IMemAllocatorNotifyCallbackTemp;
EXTERN_C const IID IID_IMediaSample;
EXTERN_C const IID IID_IMediaSample2;
EXTERN_C const IID IID_IReferenceClock;
EXTERN_C const IID IID_IFilterGraph;
// IGraphBuilder derives from IFilterGraph, yet each has its own id. COM matches ids exactly, so a
// graph's QueryInterface has to answer to both.
EXTERN_C const IID IID_IGraphBuilder;
EXTERN_C const IID IID_IMediaEventSink;
EXTERN_C const IID IID_IQualityControl;
EXTERN_C const IID IID_IMediaSeeking;
EXTERN_C const IID IID_IMediaPosition;
EXTERN_C const IID IID_IAMovieSetup;
EXTERN_C const IID IID_IFilterMapper;
EXTERN_C const IID IID_IFilterMapper2;

// ---- Classes and categories -----------------------------------------------
EXTERN_C const CLSID CLSID_FilterGraph;
EXTERN_C const CLSID CLSID_FilterMapper;
EXTERN_C const CLSID CLSID_FilterMapper2;
EXTERN_C const CLSID CLSID_MemoryAllocator;
EXTERN_C const CLSID CLSID_SystemClock;
EXTERN_C const CLSID CLSID_LegacyAmFilterCategory;

// ---- Major types ------------------------------------------------------------
EXTERN_C const GUID MEDIATYPE_Video;
EXTERN_C const GUID MEDIATYPE_Audio;
EXTERN_C const GUID MEDIATYPE_Stream;

// ---- Subtypes ---------------------------------------------------------------
EXTERN_C const GUID MEDIASUBTYPE_NULL;  // all zero: matches any subtype
EXTERN_C const GUID MEDIASUBTYPE_RGB8;
// RGB555 and RGB565 both take 16 bits per pixel, so the bit count can't tell them apart; the
// subtype does.
EXTERN_C const GUID MEDIASUBTYPE_RGB555;
EXTERN_C const GUID MEDIASUBTYPE_RGB565;
EXTERN_C const GUID MEDIASUBTYPE_RGB24;
EXTERN_C const GUID MEDIASUBTYPE_RGB32;
EXTERN_C const GUID MEDIASUBTYPE_ARGB32;
EXTERN_C const GUID MEDIASUBTYPE_AYUV;
// The three packed 4:2:2 types hold two pixels in four bytes and differ only in byte order: YUY2
// is Y0 U Y1 V, UYVY is U Y0 V Y1, YVYU is Y0 V Y1 U.
EXTERN_C const GUID MEDIASUBTYPE_YUY2;
EXTERN_C const GUID MEDIASUBTYPE_UYVY;
EXTERN_C const GUID MEDIASUBTYPE_YVYU;
// The planar 4:2:0 types are equal in size but not in layout. A 4x2 picture takes 8 luma bytes
// plus 4 chroma bytes: YV12 puts V before U, IYUV puts U before V, and NV12 interleaves them as U
// V pairs.
EXTERN_C const GUID MEDIASUBTYPE_YV12;
EXTERN_C const GUID MEDIASUBTYPE_NV12;
EXTERN_C const GUID MEDIASUBTYPE_IYUV;

// ---- Format types -----------------------------------------------------------
EXTERN_C const GUID FORMAT_None;
EXTERN_C const GUID FORMAT_VideoInfo;
// The two video format blocks place their bitmap header at different offsets, so the format type
// must be checked before the block is cast.
EXTERN_C const GUID FORMAT_VideoInfo2;
EXTERN_C const GUID FORMAT_WaveFormatEx;

// ---- Time formats (IMediaSeeking) -------------------------------------------
EXTERN_C const GUID TIME_FORMAT_NONE;
EXTERN_C const GUID TIME_FORMAT_FRAME;
// Units of 100 ns: one second is 10,000,000.
EXTERN_C const GUID TIME_FORMAT_MEDIA_TIME;
