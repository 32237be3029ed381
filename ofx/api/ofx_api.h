/* The part of the OpenFX image-effect C API that Quorvel uses, declared from
 * the standard's names: handles, status codes, the host and plug-in records,
 * the suites (property, image effect, parameter, message, interact, draw,
 * timeline, memory, multithread) and the action, property and value names.
 *
 * Shared by the plug-in and the test host. Texts are NUL-terminated UTF-8;
 * every suite call returns an OfxStatus. */
#ifndef QUORVEL_OFX_API_H
#define QUORVEL_OFX_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Success is zero, so a status must be compared with `kOfxStatOK`; used as a condition it would
   read the wrong way round. */
typedef int OfxStatus;
/* Counted in frames, not seconds, and may be fractional. */
typedef double OfxTime;
/* The handles point to structs that are never defined here, so they can be passed on but not
   looked into. Distinct tags let the compiler refuse, say, a clip handle where a parameter handle
   is expected; that help is lost where an interface takes `void*`. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxInteractStruct* OfxInteractHandle;
typedef struct OfxDrawContextStruct* OfxDrawContextHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxMutexStruct* OfxMutexHandle;

typedef struct OfxRangeD {
  double min, max;
} OfxRangeD;
/* Used for regions in canonical coordinates, which do not depend on the render scale; `OfxRectI`
   is for pixels. */
typedef struct OfxRectD {
  double x1, y1, x2, y2;
} OfxRectD;
/* The upper edges are exclusive: {0, 0, 1920, 1080} is 1920 pixels wide and its last column is
   1919. */
typedef struct OfxRectI {
  int x1, y1, x2, y2;
} OfxRectI;
typedef struct OfxPointD {
  double x, y;
} OfxPointD;
/* The channels are `float`, unlike the doubles used for RGB parameters. */
typedef struct OfxRGBAColourF {
  float r, g, b, a;
} OfxRGBAColourF;

/* The numbers cross the binary boundary between host and plug-in, so they must not be renumbered. */
#define kOfxStatOK 0
#define kOfxStatFailed 1
#define kOfxStatErrFatal 2
#define kOfxStatErrUnknown 3
#define kOfxStatErrMissingHostFeature 4
#define kOfxStatErrUnsupported 5
#define kOfxStatErrExists 6
#define kOfxStatErrFormat 7
#define kOfxStatErrMemory 8
#define kOfxStatErrBadHandle 9
#define kOfxStatErrBadIndex 10
#define kOfxStatErrValue 11
/* The three replies are answers to an action and not errors, although they are not zero. A check
   for "not OK" alone would take them for failures. */
#define kOfxStatReplyYes 12
#define kOfxStatReplyNo 13
/* What a plug-in returns for an action it does not handle; the host then applies its default
   behaviour. */
#define kOfxStatReplyDefault 14

/* The `host` property set has to be passed back to `fetchSuite`. The result is untyped and must be
   cast to the struct that matches both the name and the version asked for; null means the host
   does not offer that suite. */
typedef struct OfxHost {
  OfxPropertySetHandle host;
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* This is a function type and not a pointer type, which is why `OfxPlugin` stores an
   `OfxPluginEntryPoint*`. What `handle` stands for depends on the action: an effect for the
   image-effect actions, an interact for the overlay actions and null for load and unload. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

/* The host calls `setHost` before it sends any action to `mainEntry`, so the plug-in can rely on
   the stored host from its load action on. */
typedef struct OfxPlugin {
  const char* pluginApi;
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  void (*setHost)(OfxHost* host);
  OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

/* The bundle's two exported functions. */
typedef int (*OfxGetNumberOfPluginsFn)(void);
/* `nth` runs from 0 to one less than the reported number. The record stays the plug-in's property
   and must remain valid while the binary is loaded, so the host does not free it. */
typedef OfxPlugin* (*OfxGetPluginFn)(int nth);

/* A suite is a table of function pointers found by position. Adding, removing or reordering a
   member shifts the ones after it and makes the other side call the wrong function; this holds for
   all the suites below. */
typedef struct OfxPropertySuiteV1 {
  OfxStatus (*propSetPointer)(OfxPropertySetHandle, const char* property, int index, void* value);
  OfxStatus (*propSetString)(OfxPropertySetHandle, const char* property, int index, const char* value);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle, const char* property, int index, double value);
  OfxStatus (*propSetInt)(OfxPropertySetHandle, const char* property, int index, int value);
  /* The N forms take `count` values for indices 0 to count - 1, so a four-value property such as a
     render window needs one call instead of four. */
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle, const char* property, int count, void* const* value);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle, const char* property, int count, const char* const* value);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle, const char* property, int count, const double* value);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle, const char* property, int count, const int* value);
  OfxStatus (*propGetPointer)(OfxPropertySetHandle, const char* property, int index, void** value);
  /* Hands out a pointer to text that the property set owns; the caller must not free it. */
  OfxStatus (*propGetString)(OfxPropertySetHandle, const char* property, int index, char** value);
  OfxStatus (*propGetDouble)(OfxPropertySetHandle, const char* property, int index, double* value);
  OfxStatus (*propGetInt)(OfxPropertySetHandle, const char* property, int index, int* value);
  /* The caller supplies an array with room for `count` values. */
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle, const char* property, int count, void** value);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle, const char* property, int count, char** value);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle, const char* property, int count, double* value);
  OfxStatus (*propGetIntN)(OfxPropertySetHandle, const char* property, int count, int* value);
  OfxStatus (*propReset)(OfxPropertySetHandle, const char* property);
  /* Gives the number of values held, which is needed before reading a property whose length
     varies. */
  OfxStatus (*propGetDimension)(OfxPropertySetHandle, const char* property, int* count);
} OfxPropertySuiteV1;

typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle, OfxParamSetHandle* paramSet);
  /* Clips are defined while a context is being described; an instance looks them up with
     `clipGetHandle` instead. */
  OfxStatus (*clipDefine)(OfxImageEffectHandle, const char* name, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle, const char* name, OfxImageClipHandle* clip,
                             OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle, OfxPropertySetHandle* propHandle);
  /* The image comes back as a property set from which data, bounds and row bytes are read. Each
     image obtained must be given back with `clipReleaseImage`, after which its data pointer may no
     longer be used. */
  OfxStatus (*clipGetImage)(OfxImageClipHandle, OfxTime time, const OfxRectD* region, OfxPropertySetHandle* image);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle image);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle, OfxTime time, OfxRectD* bounds);
  /* Returns a truth value and not a status: non-zero asks the render to stop. Comparing it with
     `kOfxStatOK` would invert the meaning. */
  int (*abort)(OfxImageEffectHandle);
  /* Allocation gives just a handle; the address comes from `imageMemoryLock` and holds until the
     matching unlock. */
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle, size_t nBytes, OfxImageMemoryHandle* memory);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle, void** data);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle);
} OfxImageEffectSuiteV1;

/* The value arguments are passed as varargs whose types follow the
 * parameter's kind: int for integer, boolean and choice; double for double;
 * three doubles for RGB; const char* (get: char**) for strings. */
typedef struct OfxParameterSuiteV1 {
  /* Belongs to the describing phase, when the parameter set is still a descriptor; the property
     set returned is where label, default and limits are filled in. */
  OfxStatus (*paramDefine)(OfxParamSetHandle, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  OfxStatus (*paramGetHandle)(OfxParamSetHandle, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle, OfxPropertySetHandle* propHandle);
  /* The compiler cannot check the arguments after the handle. A getter takes one pointer per
     component, so a double parameter needs a `double*` and an RGB parameter three of them; a
     `float*` would be overrun. */
  OfxStatus (*paramGetValue)(OfxParamHandle, ...);
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle, OfxTime time1, OfxTime time2, ...);
  /* A setter takes the values themselves. An integer literal for a double parameter is a mismatch,
     so write 1.0 and not 1; a `float` is widened to `double` by the language. */
  OfxStatus (*paramSetValue)(OfxParamHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle, unsigned int* numberOfKeys);
  /* `nthKey` runs from 0 to one less than the number given by `paramGetNumKeys`. */
  OfxStatus (*paramGetKeyTime)(OfxParamHandle, unsigned int nthKey, OfxTime* time);
  /* `direction` picks the key to look for: negative before `time`, zero exactly at it, positive
     after it. */
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle, OfxTime time, int direction, int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle);
  /* The destination comes first. Both handles have the same type, so swapping them compiles and
     copies the wrong way. */
  OfxStatus (*paramCopy)(OfxParamHandle to, OfxParamHandle from, OfxTime dstOffset, const OfxRangeD* frameRange);
  /* Changes made between begin and end are grouped as one undo step, so every begin needs its end,
     on error paths too. */
  OfxStatus (*paramEditBegin)(OfxParamSetHandle, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle);
} OfxParameterSuiteV1;

typedef struct OfxMessageSuiteV1 {
  /* `format` works as in `printf`, so text that may hold a percent sign should be passed as an
     argument to "%s" and not as the format itself. */
  OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
} OfxMessageSuiteV1;

typedef struct OfxInteractSuiteV1 {
  OfxStatus (*interactSwapBuffers)(OfxInteractHandle);
  /* Only asks for a redraw; the drawing happens when the host later sends the draw action. */
  OfxStatus (*interactRedraw)(OfxInteractHandle);
  OfxStatus (*interactGetPropertySet)(OfxInteractHandle, OfxPropertySetHandle* property);
} OfxInteractSuiteV1;

/* No values are written out, so they count from 0 and the text colour is 6. They are passed as
   numbers between separately built binaries, so the order is fixed, as it is in the two enums that
   follow. */
typedef enum OfxStandardColour {
  kOfxStandardColourOverlayBackground,
  kOfxStandardColourOverlayActive,
  kOfxStandardColourOverlaySelected,
  kOfxStandardColourOverlayDeselected,
  kOfxStandardColourOverlayMarqueeFG,
  kOfxStandardColourOverlayMarqueeBG,
  kOfxStandardColourOverlayText
} OfxStandardColour;
typedef enum OfxDrawLineStipplePattern {
  kOfxDrawLineStipplePatternSolid,
  kOfxDrawLineStipplePatternDot,
  kOfxDrawLineStipplePatternDash,
  kOfxDrawLineStipplePatternAltDash,
  kOfxDrawLineStipplePatternDotDash
} OfxDrawLineStipplePattern;
/* The primitive decides how the points are read. Four points make two separate segments as lines,
   three as a strip and four as a loop; a rectangle and an ellipse are each given by two opposite
   corners. */
typedef enum OfxDrawPrimitive {
  kOfxDrawPrimitiveLines,
  kOfxDrawPrimitiveLineStrip,
  kOfxDrawPrimitiveLineLoop,
  kOfxDrawPrimitiveRectangle,
  kOfxDrawPrimitivePolygon,
  kOfxDrawPrimitiveEllipse
} OfxDrawPrimitive;

/* The context comes from the draw action's arguments and is valid only during that action, so it
   must not be kept. */
typedef struct OfxDrawSuiteV1 {
  OfxStatus (*getColour)(OfxDrawContextHandle, OfxStandardColour std_colour, OfxRGBAColourF* colour);
  OfxStatus (*setColour)(OfxDrawContextHandle, const OfxRGBAColourF* colour);
  OfxStatus (*setLineWidth)(OfxDrawContextHandle, float width);
  OfxStatus (*setLineStipple)(OfxDrawContextHandle, OfxDrawLineStipplePattern pattern);
  OfxStatus (*draw)(OfxDrawContextHandle, OfxDrawPrimitive primitive, const OfxPointD* points, int point_count);
  OfxStatus (*drawText)(OfxDrawContextHandle, const char* text, const OfxPointD* pos, int alignment);
} OfxDrawSuiteV1;

typedef struct OfxTimeLineSuiteV1 {
  /* `instance` is the effect instance's handle, passed untyped. */
  OfxStatus (*getTime)(void* instance, double* time);
  OfxStatus (*gotoTime)(void* instance, double time);
  OfxStatus (*getTimeBounds)(void* instance, double* firstTime, double* lastTime);
} OfxTimeLineSuiteV1;

typedef struct OfxMemorySuiteV1 {
  /* Memory obtained here must go back through `memoryFree` and not through `free` or `delete`,
     because the host may use an allocator of its own. */
  OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

/* Each call does one share of the work, with `threadIndex` from 0 to threadMax - 1. For 1080 rows
   and four threads, index 1 would take rows 270 up to but not including 540. */
typedef OfxStatus(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void* customArg);
typedef struct OfxMultiThreadSuiteV1 {
  /* Returns after every call of `func` has ended, so `customArg` may point to a local variable of
     the caller. `nThreads` is a request; the split has to use the `threadMax` each call receives. */
  OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
  OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
  OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
  /* A truth value like `abort`, not a status. */
  int (*multiThreadIsSpawnedThread)(void);
  OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
  /* The `const` applies to the handle and not to the mutex behind it, so locking and destroying
     through it is allowed. */
  OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
  OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
  /* Does not wait; the status must be checked, because the mutex is held only after `kOfxStatOK`. */
  OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

/* Suite names. */
#define kOfxPropertySuite "OfxPropertySuite"
/* Suites are looked up by the text and not by the macro, so the text has to match on both sides;
   the version is passed as a separate number. */
#define kOfxImageEffectSuite "OfxImageEffectSuite"
#define kOfxParameterSuite "OfxParameterSuite"
#define kOfxMessageSuite "OfxMessageSuite"
#define kOfxInteractSuite "OfxInteractSuite"
#define kOfxDrawSuite "OfxDrawSuite"
#define kOfxTimeLineSuite "OfxTimeLineSuite"
#define kOfxMemorySuite "OfxMemorySuite"
#define kOfxMultiThreadSuite "OfxMultiThreadSuite"

/* Goes into `pluginApi`, with the version below in `apiVersion`; a host skips plug-ins whose pair
   it does not know. */
#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

/* Actions. */
#define kOfxActionLoad "OfxActionLoad"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionDescribe "OfxActionDescribe"
/* What is allocated for an instance here is released in the destroy action, as each instance gets
   both. */
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
/* Begin and end bracket one or more changed actions, so costly updates can wait for the end. */
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
/* Answering `kOfxStatOK` with a clip name and time tells the host to use that clip's frame and
   skip the render; the default reply means the render is needed. */
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxInteractActionDraw "OfxInteractActionDraw"
#define kOfxInteractActionPenMotion "OfxInteractActionPenMotion"
#define kOfxInteractActionPenDown "OfxInteractActionPenDown"
#define kOfxInteractActionPenUp "OfxInteractActionPenUp"

/* General properties. */
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropTime "OfxPropTime"
/* Holds one of the three change texts below. A plug-in that sets parameters while handling a
   change is notified again with the plug-in reason, and checking for it stops an endless exchange. */
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
/* A pointer for the plug-in's own data; the host stores it without owning what it points to. */
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropIcon "OfxPropIcon"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropHostOSHandle "OfxPropHostOSHandle"
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

/* Type values. */
#define kOfxTypeImageEffectHost "OfxTypeImageEffectHost"
#define kOfxTypeImageEffect "OfxTypeImageEffect"
#define kOfxTypeImageEffectInstance "OfxTypeImageEffectInstance"
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeParameterInstance "OfxTypeParameterInstance"
#define kOfxTypeClip "OfxTypeClip"
#define kOfxTypeImage "OfxTypeImage"

/* Image effect properties. */
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
#define kOfxImageEffectPluginPropOverlayInteractV1 "OfxImageEffectPluginPropOverlayInteractV1"
/* Holds text such as "true" or "false", whereas `kOfxImageEffectPropMetalEnabled` is an integer;
   the wrong getter fails. */
#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
#define kOfxImageEffectPropColourManagementStyle "OfxImageEffectPropColourManagementStyle"
#define kOfxImageEffectPropColourManagementAvailableConfigs "OfxImageEffectPropColourManagementAvailableConfigs"
#define kOfxImageEffectColourManagementNone "OfxImageEffectColourManagementNone"
#define kOfxImageEffectColourManagementBasic "OfxImageEffectColourManagementBasic"
#define kOfxImageEffectPropFrameRate "OfxImageEffectPropFrameRate"
#define kOfxImageEffectPropFrameRange "OfxImageEffectPropFrameRange"
/* Four integers in the order x1, y1, x2, y2, in pixels at the current render scale. */
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
/* Two doubles, x then y. At 0.5 and 0.5 a length of 100 canonical units covers 50 pixels, so sizes
   taken from parameters must be scaled. */
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
#define kOfxImageEffectPropRenderQualityDraft "OfxImageEffectPropRenderQualityDraft"
#define kOfxImageEffectPropInteractiveRenderStatus "OfxImageEffectPropInteractiveRenderStatus"
#define kOfxImageEffectPropMetalEnabled "OfxImageEffectPropMetalEnabled"
/* Meaningful only when Metal is enabled for the render; the work must be put on this queue. */
#define kOfxImageEffectPropMetalCommandQueue "OfxImageEffectPropMetalCommandQueue"
#define kOfxImageClipPropThumbnail "kOfxImageClipPropThumbnail"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
/* With Metal enabled this is a Metal buffer and not an address the CPU can read. */
#define kOfxImagePropData "OfxImagePropData"
#define kOfxImagePropBounds "OfxImagePropBounds"
/* The distance from one row to the next, which may exceed the pixel data or be negative. A row of
   1920 RGBA float pixels holds 1920 * 16 = 30720 bytes, but the next row must be found by adding
   this value. */
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
#define kOfxImagePropUniqueIdentifier "OfxImagePropUniqueIdentifier"
#define kOfxImagePropField "OfxImagePropField"
#define kOfxImageClipPropColourspace "OfxImageClipPropColourspace"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"
#define kOfxImageClipPropIsMask "OfxImageClipPropIsMask"
/* In this context the host expects the two clip names defined at the end of this group, spelled
   exactly so. */
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"
#define kOfxImageEffectSimpleSourceClipName "Source"
#define kOfxImageEffectOutputClipName "Output"

/* Parameter types and properties. */
#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamTypeRGB "OfxParamTypeRGB"
#define kOfxParamTypeString "OfxParamTypeString"
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamTypePage "OfxParamTypePage"
#define kOfxParamTypePushButton "OfxParamTypePushButton"
#define kOfxParamPropType "OfxParamPropType"
#define kOfxParamPropHint "OfxParamPropHint"
#define kOfxParamPropParent "OfxParamPropParent"
#define kOfxParamPropSecret "OfxParamPropSecret"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropIsAnimating "OfxParamPropIsAnimating"
/* The spelling belongs to the standard's name; correcting it would make the lookup miss. */
#define kOfxParamPropPersistant "OfxParamPropPersistant"
#define kOfxParamPropEvaluateOnChange "OfxParamPropEvaluateOnChange"
#define kOfxParamPropCanUndo "OfxParamPropCanUndo"
/* The value type follows the parameter: a double for a double, an integer for a boolean or choice,
   three doubles for RGB. */
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
/* The display limits bound the slider, while minimum and maximum bound the value itself, so a
   typed value can lie outside the slider's range. */
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropIncrement "OfxParamPropIncrement"
#define kOfxParamPropDigits "OfxParamPropDigits"
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
/* The index of an option is the value the parameter stores, so inserting one in the middle changes
   the meaning of saved projects; new ones belong at the end. */
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
#define kOfxParamPropStringMode "OfxParamPropStringMode"
#define kOfxParamStringIsSingleLine "OfxParamStringIsSingleLine"
#define kOfxParamStringIsLabel "OfxParamStringIsLabel"
#define kOfxParamPropGroupOpen "OfxParamPropGroupOpen"
#define kOfxParamPropPageChild "OfxParamPropPageChild"
#define kOfxParamPropScriptName "OfxParamPropScriptName"

/* Interact properties. */
#define kOfxInteractPropDrawContext "OfxInteractPropDrawContext"
/* The size of one screen pixel in canonical units, as two doubles. At 0.5 a handle meant to look
   10 pixels wide must be drawn 5 units wide. */
#define kOfxInteractPropPixelScale "OfxInteractPropPixelScale"
/* Two doubles in canonical coordinates, comparable with overlay points without scaling. */
#define kOfxInteractPropPenPosition "OfxInteractPropPenPosition"

/* Message types. */
#define kOfxMessageError "OfxMessageError"
#define kOfxMessageWarning "OfxMessageWarning"
#define kOfxMessageMessage "OfxMessageMessage"
/* Meant for the host's log and not for a dialog. */
#define kOfxMessageLog "OfxMessageLog"

#ifdef __cplusplus
}
#endif

#endif
