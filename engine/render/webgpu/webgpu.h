// Our own declarations of the part of the WebGPU C API that the engine calls,
// as exported by the Dawn build we link (libwebgpu_wrapper.so). Struct layouts
// and enum values follow that build; names follow the C API so that calls
// read the same as in its documentation.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Declares the opaque handles, descriptors, callbacks and C functions through which C++ code
// drives the GPU, and ends with two converters between std::string_view and the library's text
// type. Control runs from an instance to an adapter to a device; the device creates resources and
// encoders, passes record into an encoder, and the finished command buffer goes to the queue. Slow
// requests return a future and report through a callback. Descriptors are plain structs linked by
// pointers, so what they point to must stay alive during the call that reads them. Field order and
// width are part of the binary contract.
typedef uint32_t WGPUBool;
// Bit sets are 64 bits wide, unlike the 32-bit enums, so a usage field brings 8-byte alignment
// into its descriptor.
typedef uint64_t WGPUFlags;

// Each handle points to its own incomplete struct type. The compiler therefore rejects a buffer
// passed where a texture is expected, which plain void pointers would let through.
#define QV_WGPU_HANDLE(name) typedef struct name##Impl* name
QV_WGPU_HANDLE(WGPUAdapter);
QV_WGPU_HANDLE(WGPUBindGroup);
QV_WGPU_HANDLE(WGPUBindGroupLayout);
QV_WGPU_HANDLE(WGPUBuffer);
QV_WGPU_HANDLE(WGPUCommandBuffer);
QV_WGPU_HANDLE(WGPUCommandEncoder);
QV_WGPU_HANDLE(WGPUComputePassEncoder);
QV_WGPU_HANDLE(WGPUComputePipeline);
QV_WGPU_HANDLE(WGPUDevice);
QV_WGPU_HANDLE(WGPUInstance);
QV_WGPU_HANDLE(WGPUPipelineLayout);
QV_WGPU_HANDLE(WGPUQuerySet);
QV_WGPU_HANDLE(WGPUQueue);
QV_WGPU_HANDLE(WGPURenderPassEncoder);
QV_WGPU_HANDLE(WGPURenderPipeline);
QV_WGPU_HANDLE(WGPUSampler);
QV_WGPU_HANDLE(WGPUShaderModule);
QV_WGPU_HANDLE(WGPUTexture);
QV_WGPU_HANDLE(WGPUTextureView);
#undef QV_WGPU_HANDLE

// Stands in the length field for "read up to the terminating zero". It is not a real length, so
// code must test for it before using the number, as wgpu_text does below.
#define WGPU_STRLEN SIZE_MAX
// Stands for "from the offset to the end of the buffer" in bindings, vertex and index buffer calls
// and clears. For a 1024-byte buffer and offset 256 that means 768 bytes.
#define WGPU_WHOLE_SIZE UINT64_MAX
// The two limit markers say "no requirement" in a WGPULimits passed as requiredLimits. The 32-bit
// and 64-bit fields need their own marker, since the narrow one would be an ordinary large number
// in a wide field.
#define WGPU_LIMIT_U32_UNDEFINED UINT32_MAX
#define WGPU_LIMIT_U64_UNDEFINED UINT64_MAX
// Needed for colour attachments whose view is not 3D. Zero does not mean "none" there, because it
// names the first slice.
#define WGPU_DEPTH_SLICE_UNDEFINED UINT32_MAX
// In a view descriptor this and the next marker mean "all that remain after the base". With 9
// levels and baseMipLevel 2 the view covers 7 levels. A count of zero is not a shorthand for the
// same thing.
#define WGPU_MIP_LEVEL_COUNT_UNDEFINED UINT32_MAX
#define WGPU_ARRAY_LAYER_COUNT_UNDEFINED UINT32_MAX

// Borrowed text that need not end in zero when length holds a real count. The struct owns nothing,
// so whoever fills it keeps the characters alive for as long as the library reads them.
typedef struct WGPUStringView {
  const char* data;
  size_t length;
} WGPUStringView;

typedef struct WGPUFuture {
  uint64_t id;
} WGPUFuture;

// One entry of the array given to wgpuInstanceWaitAny. The caller fills in future, and the call
// writes completed, so the entries must be looked at afterwards to learn which ones finished.
typedef struct WGPUFutureWaitInfo {
  WGPUFuture future;
  WGPUBool completed;
} WGPUFutureWaitInfo;

// Tags that tell the library which struct a chain link really is. A wrong tag makes it read the
// memory after the link with the wrong layout.
typedef enum WGPUSType : uint32_t {
  WGPUSType_ShaderSourceWGSL = 0x00000002,
  WGPUSType_DawnTogglesDescriptor = 0x0005000A,
  WGPUSType_DawnCacheDeviceDescriptor = 0x00050007,
} WGPUSType;

// Header of an extension struct. It has to be the first member, so that a pointer to the header is
// also a pointer to the whole extension. Pointer plus tag take 12 bytes, padded to 16.
typedef struct WGPUChainedStruct {
  const struct WGPUChainedStruct* next;
  WGPUSType sType;
} WGPUChainedStruct;

// The same shape for structs the library writes into, which is why next is not const here.
typedef struct WGPUChainedStructOut {
  struct WGPUChainedStructOut* next;
  WGPUSType sType;
} WGPUChainedStructOut;

// ---- enums ---------------------------------------------------------------

typedef enum WGPUCallbackMode : uint32_t {
  // The modes decide where a callback may run: only inside wgpuInstanceWaitAny, also inside
  // wgpuInstanceProcessEvents, or at other moments too, possibly on another thread. State touched
  // by a spontaneous callback needs its own synchronisation. Zero is not a mode, so a zeroed
  // callback info is incomplete.
  WGPUCallbackMode_WaitAnyOnly = 1,
  WGPUCallbackMode_AllowProcessEvents = 2,
  WGPUCallbackMode_AllowSpontaneous = 3,
} WGPUCallbackMode;

typedef enum WGPUWaitStatus : uint32_t {
  WGPUWaitStatus_Success = 1,
  // The wait ended before a future completed. The operations go on, and their callbacks can still
  // arrive later.
  WGPUWaitStatus_TimedOut = 2,
} WGPUWaitStatus;

// Error is 2 and thus nonzero, so a plain truth test would take a failure for success. Compare
// with WGPUStatus_Success.
typedef enum WGPUStatus : uint32_t {
  WGPUStatus_Success = 1,
  WGPUStatus_Error = 2,
} WGPUStatus;

typedef enum WGPURequestAdapterStatus : uint32_t {
  WGPURequestAdapterStatus_Success = 1,
  WGPURequestAdapterStatus_CallbackCancelled = 2,
  WGPURequestAdapterStatus_Unavailable = 3,
  WGPURequestAdapterStatus_Error = 4,
} WGPURequestAdapterStatus;

// Error is 3 here but 4 in WGPURequestAdapterStatus, so a status must not be cast from one
// request's enum to the other's.
typedef enum WGPURequestDeviceStatus : uint32_t {
  WGPURequestDeviceStatus_Success = 1,
  WGPURequestDeviceStatus_CallbackCancelled = 2,
  WGPURequestDeviceStatus_Error = 3,
} WGPURequestDeviceStatus;

// Tells whether the pop itself worked, not whether the scope caught anything. Success together
// with WGPUErrorType_NoError means that the scope was empty.
typedef enum WGPUPopErrorScopeStatus : uint32_t {
  WGPUPopErrorScopeStatus_Success = 1,
  WGPUPopErrorScopeStatus_CallbackCancelled = 2,
  WGPUPopErrorScopeStatus_Error = 3,
} WGPUPopErrorScopeStatus;

// ValidationError points to a fault in the shader or descriptor, so repeating the same request
// brings the same answer. InternalError comes from the implementation although the input passed
// validation.
typedef enum WGPUCreatePipelineAsyncStatus : uint32_t {
  WGPUCreatePipelineAsyncStatus_Success = 1,
  WGPUCreatePipelineAsyncStatus_CallbackCancelled = 2,
  WGPUCreatePipelineAsyncStatus_ValidationError = 3,
  WGPUCreatePipelineAsyncStatus_InternalError = 4,
} WGPUCreatePipelineAsyncStatus;

typedef enum WGPUQueueWorkDoneStatus : uint32_t {
  WGPUQueueWorkDoneStatus_Success = 1,
  WGPUQueueWorkDoneStatus_CallbackCancelled = 2,
  WGPUQueueWorkDoneStatus_Error = 3,
} WGPUQueueWorkDoneStatus;

typedef enum WGPUMapAsyncStatus : uint32_t {
  WGPUMapAsyncStatus_Success = 1,
  WGPUMapAsyncStatus_CallbackCancelled = 2,
  WGPUMapAsyncStatus_Error = 3,
  // Reported when the buffer is unmapped or destroyed while the map request is still pending.
  WGPUMapAsyncStatus_Aborted = 4,
} WGPUMapAsyncStatus;

typedef enum WGPUErrorType : uint32_t {
  WGPUErrorType_NoError = 1,
  WGPUErrorType_Validation = 2,
  WGPUErrorType_OutOfMemory = 3,
  WGPUErrorType_Internal = 4,
  WGPUErrorType_Unknown = 5,
} WGPUErrorType;

// The numbers are one lower than the matching WGPUErrorType values: Validation is 1 here and 2
// there. Map between the two by name, not by cast.
typedef enum WGPUErrorFilter : uint32_t {
  WGPUErrorFilter_Validation = 1,
  WGPUErrorFilter_OutOfMemory = 2,
  WGPUErrorFilter_Internal = 3,
} WGPUErrorFilter;

typedef enum WGPUDeviceLostReason : uint32_t {
  WGPUDeviceLostReason_Unknown = 1,
  // Follows a deliberate wgpuDeviceDestroy, so a lost callback can tell normal shutdown from a
  // real loss by this reason.
  WGPUDeviceLostReason_Destroyed = 2,
  WGPUDeviceLostReason_CallbackCancelled = 3,
  WGPUDeviceLostReason_FailedCreation = 4,
} WGPUDeviceLostReason;

typedef enum WGPUBackendType : uint32_t {
  WGPUBackendType_Undefined = 0,
  WGPUBackendType_Null = 1,
  WGPUBackendType_WebGPU = 2,
  WGPUBackendType_D3D11 = 3,
  WGPUBackendType_D3D12 = 4,
  WGPUBackendType_Metal = 5,
  WGPUBackendType_Vulkan = 6,
  WGPUBackendType_OpenGL = 7,
  WGPUBackendType_OpenGLES = 8,
} WGPUBackendType;

typedef enum WGPUAdapterType : uint32_t {
  WGPUAdapterType_DiscreteGPU = 1,
  WGPUAdapterType_IntegratedGPU = 2,
  WGPUAdapterType_CPU = 3,
  WGPUAdapterType_Unknown = 4,
} WGPUAdapterType;

typedef enum WGPUPowerPreference : uint32_t {
  WGPUPowerPreference_Undefined = 0,
  WGPUPowerPreference_LowPower = 1,
  WGPUPowerPreference_HighPerformance = 2,
} WGPUPowerPreference;

typedef enum WGPUFeatureLevel : uint32_t {
  WGPUFeatureLevel_Undefined = 0,
  WGPUFeatureLevel_Compatibility = 1,
  WGPUFeatureLevel_Core = 2,
} WGPUFeatureLevel;

// Only some features are declared, hence the gaps in the numbers. The list an adapter reports may
// hold values without a name here, so a switch over it needs a default. Values from 0x00050000 up
// belong to Dawn's own extensions.
typedef enum WGPUFeatureName : uint32_t {
  WGPUFeatureName_TimestampQuery = 3,
  WGPUFeatureName_ShaderF16 = 10,
  WGPUFeatureName_Float32Filterable = 13,
  WGPUFeatureName_Subgroups = 0x11,
  WGPUFeatureName_DawnNative = 0x00050002,
  WGPUFeatureName_ImplicitDeviceSynchronization = 0x00050004,
  WGPUFeatureName_BufferMapExtendedUsages = 0x00050015,
  WGPUFeatureName_SharedFenceMTLSharedEvent = 0x0005002E,
} WGPUFeatureName;

// The value chosen for a texture has to agree with its views, with the pipeline's targets and with
// the shader's sample type. UnormSrgb formats convert on read and write, while the matching Unorm
// format passes the same bytes through as linear numbers.
typedef enum WGPUTextureFormat : uint32_t {
  WGPUTextureFormat_Undefined = 0,
  WGPUTextureFormat_R8Unorm = 1,
  WGPUTextureFormat_R8Snorm = 2,
  WGPUTextureFormat_R8Uint = 3,
  WGPUTextureFormat_R8Sint = 4,
  WGPUTextureFormat_R16Uint = 5,
  WGPUTextureFormat_R16Sint = 6,
  WGPUTextureFormat_R16Float = 7,
  WGPUTextureFormat_RG8Unorm = 8,
  WGPUTextureFormat_RG8Snorm = 9,
  WGPUTextureFormat_RG8Uint = 10,
  WGPUTextureFormat_RG8Sint = 11,
  WGPUTextureFormat_R32Float = 12,
  WGPUTextureFormat_R32Uint = 13,
  WGPUTextureFormat_R32Sint = 14,
  WGPUTextureFormat_RG16Uint = 15,
  WGPUTextureFormat_RG16Sint = 16,
  WGPUTextureFormat_RG16Float = 17,
  WGPUTextureFormat_RGBA8Unorm = 18,
  WGPUTextureFormat_RGBA8UnormSrgb = 19,
  WGPUTextureFormat_RGBA8Snorm = 20,
  WGPUTextureFormat_RGBA8Uint = 21,
  WGPUTextureFormat_RGBA8Sint = 22,
  WGPUTextureFormat_BGRA8Unorm = 23,
  WGPUTextureFormat_BGRA8UnormSrgb = 24,
  WGPUTextureFormat_RGB10A2Uint = 25,
  WGPUTextureFormat_RGB10A2Unorm = 26,
  WGPUTextureFormat_RG11B10Ufloat = 27,
  WGPUTextureFormat_RGB9E5Ufloat = 28,
  WGPUTextureFormat_RG32Float = 29,
  WGPUTextureFormat_RG32Uint = 30,
  WGPUTextureFormat_RG32Sint = 31,
  WGPUTextureFormat_RGBA16Uint = 32,
  WGPUTextureFormat_RGBA16Sint = 33,
  WGPUTextureFormat_RGBA16Float = 34,
  WGPUTextureFormat_RGBA32Float = 35,
  WGPUTextureFormat_RGBA32Uint = 36,
  WGPUTextureFormat_RGBA32Sint = 37,
  WGPUTextureFormat_Stencil8 = 38,
  WGPUTextureFormat_Depth16Unorm = 39,
  // The implementation picks the real storage for Depth24Plus, so its depth cannot be copied to a
  // buffer. Depth32Float has a fixed layout and can be copied out.
  WGPUTextureFormat_Depth24Plus = 40,
  WGPUTextureFormat_Depth24PlusStencil8 = 41,
  WGPUTextureFormat_Depth32Float = 42,
  WGPUTextureFormat_Depth32FloatStencil8 = 43,
  WGPUTextureFormat_R16Unorm = 0x00050000,
  WGPUTextureFormat_RG16Unorm = 0x00050001,
  WGPUTextureFormat_RGBA16Unorm = 0x00050002,
  WGPUTextureFormat_R16Snorm = 0x00050003,
  WGPUTextureFormat_RG16Snorm = 0x00050004,
  WGPUTextureFormat_RGBA16Snorm = 0x00050005,
  // Two planes: full-size R8 and two-channel chroma at half the width and height. A 1920x1080
  // image has a 960x540 chroma plane. Each plane is viewed through its own aspect.
  WGPUTextureFormat_R8BG8Biplanar420Unorm = 0x00050006,
  WGPUTextureFormat_External = 0x0005000D,
} WGPUTextureFormat;

typedef enum WGPUTextureDimension : uint32_t {
  WGPUTextureDimension_Undefined = 0,
  WGPUTextureDimension_1D = 1,
  WGPUTextureDimension_2D = 2,
  WGPUTextureDimension_3D = 3,
} WGPUTextureDimension;

typedef enum WGPUTextureViewDimension : uint32_t {
  WGPUTextureViewDimension_Undefined = 0,
  WGPUTextureViewDimension_1D = 1,
  WGPUTextureViewDimension_2D = 2,
  WGPUTextureViewDimension_2DArray = 3,
  WGPUTextureViewDimension_Cube = 4,
  WGPUTextureViewDimension_CubeArray = 5,
  WGPUTextureViewDimension_3D = 6,
} WGPUTextureViewDimension;

// StencilOnly comes before DepthOnly in the numbering. For a combined depth-stencil texture, a
// shader binding or a buffer copy has to name one aspect, as All covers both.
typedef enum WGPUTextureAspect : uint32_t {
  WGPUTextureAspect_Undefined = 0,
  WGPUTextureAspect_All = 1,
  WGPUTextureAspect_StencilOnly = 2,
  WGPUTextureAspect_DepthOnly = 3,
} WGPUTextureAspect;

typedef enum WGPUAddressMode : uint32_t {
  WGPUAddressMode_Undefined = 0,
  WGPUAddressMode_ClampToEdge = 1,
  WGPUAddressMode_Repeat = 2,
  WGPUAddressMode_MirrorRepeat = 3,
} WGPUAddressMode;

typedef enum WGPUFilterMode : uint32_t {
  WGPUFilterMode_Undefined = 0,
  WGPUFilterMode_Nearest = 1,
  WGPUFilterMode_Linear = 2,
} WGPUFilterMode;

typedef enum WGPUMipmapFilterMode : uint32_t {
  WGPUMipmapFilterMode_Undefined = 0,
  WGPUMipmapFilterMode_Nearest = 1,
  WGPUMipmapFilterMode_Linear = 2,
} WGPUMipmapFilterMode;

// Undefined in a sampler makes an ordinary sampler, while any other value makes a comparison
// sampler. In a depth test the new fragment's depth is on the left: with Less, 0.3 passes against
// a stored 0.5.
typedef enum WGPUCompareFunction : uint32_t {
  WGPUCompareFunction_Undefined = 0,
  WGPUCompareFunction_Never = 1,
  WGPUCompareFunction_Less = 2,
  WGPUCompareFunction_Equal = 3,
  WGPUCompareFunction_LessEqual = 4,
  WGPUCompareFunction_Greater = 5,
  WGPUCompareFunction_NotEqual = 6,
  WGPUCompareFunction_GreaterEqual = 7,
  WGPUCompareFunction_Always = 8,
} WGPUCompareFunction;

// Zero means that this part of a layout entry is absent, and Undefined asks for the default, which
// is Uniform. The sampler, texture and storage texture enums below split 0 and 1 in the same way.
typedef enum WGPUBufferBindingType : uint32_t {
  WGPUBufferBindingType_BindingNotUsed = 0,
  WGPUBufferBindingType_Undefined = 1,
  WGPUBufferBindingType_Uniform = 2,
  WGPUBufferBindingType_Storage = 3,
  WGPUBufferBindingType_ReadOnlyStorage = 4,
} WGPUBufferBindingType;

typedef enum WGPUSamplerBindingType : uint32_t {
  WGPUSamplerBindingType_BindingNotUsed = 0,
  WGPUSamplerBindingType_Undefined = 1,
  WGPUSamplerBindingType_Filtering = 2,
  WGPUSamplerBindingType_NonFiltering = 3,
  WGPUSamplerBindingType_Comparison = 4,
} WGPUSamplerBindingType;

typedef enum WGPUTextureSampleType : uint32_t {
  WGPUTextureSampleType_BindingNotUsed = 0,
  WGPUTextureSampleType_Undefined = 1,
  WGPUTextureSampleType_Float = 2,
  // For float textures that are only loaded or read with a non-filtering sampler. R32Float falls
  // here unless the Float32Filterable feature is enabled on the device.
  WGPUTextureSampleType_UnfilterableFloat = 3,
  WGPUTextureSampleType_Depth = 4,
  WGPUTextureSampleType_Sint = 5,
  WGPUTextureSampleType_Uint = 6,
} WGPUTextureSampleType;

typedef enum WGPUStorageTextureAccess : uint32_t {
  WGPUStorageTextureAccess_BindingNotUsed = 0,
  WGPUStorageTextureAccess_Undefined = 1,
  WGPUStorageTextureAccess_WriteOnly = 2,
  WGPUStorageTextureAccess_ReadOnly = 3,
  WGPUStorageTextureAccess_ReadWrite = 4,
} WGPUStorageTextureAccess;

typedef enum WGPUVertexStepMode : uint32_t {
  WGPUVertexStepMode_Undefined = 0,
  WGPUVertexStepMode_Vertex = 1,
  WGPUVertexStepMode_Instance = 2,
} WGPUVertexStepMode;

// The sizes are 4, 8, 12 and 16 bytes for the float formats and 4 for Uint32. Attribute offsets
// and the buffer's stride are worked out from them.
typedef enum WGPUVertexFormat : uint32_t {
  WGPUVertexFormat_Float32 = 28,
  WGPUVertexFormat_Float32x2 = 29,
  WGPUVertexFormat_Float32x3 = 30,
  WGPUVertexFormat_Float32x4 = 31,
  WGPUVertexFormat_Uint32 = 32,
} WGPUVertexFormat;

typedef enum WGPUPrimitiveTopology : uint32_t {
  WGPUPrimitiveTopology_Undefined = 0,
  WGPUPrimitiveTopology_PointList = 1,
  WGPUPrimitiveTopology_LineList = 2,
  WGPUPrimitiveTopology_LineStrip = 3,
  WGPUPrimitiveTopology_TriangleList = 4,
  WGPUPrimitiveTopology_TriangleStrip = 5,
} WGPUPrimitiveTopology;

typedef enum WGPUIndexFormat : uint32_t {
  WGPUIndexFormat_Undefined = 0,
  WGPUIndexFormat_Uint16 = 1,
  WGPUIndexFormat_Uint32 = 2,
} WGPUIndexFormat;

typedef enum WGPUFrontFace : uint32_t {
  WGPUFrontFace_Undefined = 0,
  WGPUFrontFace_CCW = 1,
  WGPUFrontFace_CW = 2,
} WGPUFrontFace;

typedef enum WGPUCullMode : uint32_t {
  WGPUCullMode_Undefined = 0,
  WGPUCullMode_None = 1,
  WGPUCullMode_Front = 2,
  WGPUCullMode_Back = 3,
} WGPUCullMode;

// Keep is the only operation declared, so pipelines built with these names can test the stencil
// value but leave it unchanged.
typedef enum WGPUStencilOperation : uint32_t {
  WGPUStencilOperation_Undefined = 0,
  WGPUStencilOperation_Keep = 1,
} WGPUStencilOperation;

typedef enum WGPUBlendOperation : uint32_t {
  WGPUBlendOperation_Undefined = 0,
  WGPUBlendOperation_Add = 1,
  WGPUBlendOperation_Subtract = 2,
  WGPUBlendOperation_ReverseSubtract = 3,
  // Min and Max take the plain values, so both factors have to be One with them.
  WGPUBlendOperation_Min = 4,
  WGPUBlendOperation_Max = 5,
} WGPUBlendOperation;

// Factors scale the source and destination before the operation joins them. With SrcAlpha,
// OneMinusSrcAlpha and Add, a source of 1.0 at alpha 0.5 over 0.2 gives 0.5 + 0.1 = 0.6.
typedef enum WGPUBlendFactor : uint32_t {
  WGPUBlendFactor_Undefined = 0,
  WGPUBlendFactor_Zero = 1,
  WGPUBlendFactor_One = 2,
  WGPUBlendFactor_Src = 3,
  WGPUBlendFactor_OneMinusSrc = 4,
  WGPUBlendFactor_SrcAlpha = 5,
  WGPUBlendFactor_OneMinusSrcAlpha = 6,
  WGPUBlendFactor_Dst = 7,
  WGPUBlendFactor_OneMinusDst = 8,
  WGPUBlendFactor_DstAlpha = 9,
  WGPUBlendFactor_OneMinusDstAlpha = 10,
  WGPUBlendFactor_SrcAlphaSaturated = 11,
  WGPUBlendFactor_Constant = 12,
  WGPUBlendFactor_OneMinusConstant = 13,
} WGPUBlendFactor;

// Load keeps what the attachment held, and Clear starts from the clear value. Undefined is for a
// missing or read-only aspect, not a way to ask for either.
typedef enum WGPULoadOp : uint32_t {
  WGPULoadOp_Undefined = 0,
  WGPULoadOp_Load = 1,
  WGPULoadOp_Clear = 2,
} WGPULoadOp;

typedef enum WGPUStoreOp : uint32_t {
  WGPUStoreOp_Undefined = 0,
  WGPUStoreOp_Store = 1,
  // The contents are dropped after the pass, which suits depth or multisampled targets that are
  // not read again. A later Load of that attachment would not see what was drawn.
  WGPUStoreOp_Discard = 2,
} WGPUStoreOp;

typedef enum WGPUQueryType : uint32_t {
  WGPUQueryType_Occlusion = 1,
  WGPUQueryType_Timestamp = 2,
} WGPUQueryType;

// Undefined is 2, so a zeroed field reads as an explicit False and not as "not set".
typedef enum WGPUOptionalBool : uint32_t {
  WGPUOptionalBool_False = 0,
  WGPUOptionalBool_True = 1,
  WGPUOptionalBool_Undefined = 2,
} WGPUOptionalBool;

// Usages are fixed when the buffer is created, so each later use needs its bit from the start.
// MapRead normally goes only with CopyDst and MapWrite only with CopySrc, which is why reading
// back a storage buffer takes a copy into a second one.
typedef WGPUFlags WGPUBufferUsage;
static const WGPUBufferUsage WGPUBufferUsage_None = 0x0;
static const WGPUBufferUsage WGPUBufferUsage_MapRead = 0x1;
static const WGPUBufferUsage WGPUBufferUsage_MapWrite = 0x2;
static const WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x4;
static const WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x8;
static const WGPUBufferUsage WGPUBufferUsage_Index = 0x10;
static const WGPUBufferUsage WGPUBufferUsage_Vertex = 0x20;
static const WGPUBufferUsage WGPUBufferUsage_Uniform = 0x40;
static const WGPUBufferUsage WGPUBufferUsage_Storage = 0x80;
static const WGPUBufferUsage WGPUBufferUsage_Indirect = 0x100;
static const WGPUBufferUsage WGPUBufferUsage_QueryResolve = 0x200;

// The bits differ from the buffer ones: CopySrc is 0x1 here and 0x4 there. Both types are plain
// 64-bit integers, so the compiler does not notice a mix-up.
typedef WGPUFlags WGPUTextureUsage;
static const WGPUTextureUsage WGPUTextureUsage_None = 0x0;
static const WGPUTextureUsage WGPUTextureUsage_CopySrc = 0x1;
static const WGPUTextureUsage WGPUTextureUsage_CopyDst = 0x2;
static const WGPUTextureUsage WGPUTextureUsage_TextureBinding = 0x4;
static const WGPUTextureUsage WGPUTextureUsage_StorageBinding = 0x8;
static const WGPUTextureUsage WGPUTextureUsage_RenderAttachment = 0x10;

typedef WGPUFlags WGPUShaderStage;
static const WGPUShaderStage WGPUShaderStage_None = 0x0;
static const WGPUShaderStage WGPUShaderStage_Vertex = 0x1;
static const WGPUShaderStage WGPUShaderStage_Fragment = 0x2;
static const WGPUShaderStage WGPUShaderStage_Compute = 0x4;

// One bit per colour channel. A zeroed mask is valid and writes no channel, so a target that
// should show anything has to set this.
typedef WGPUFlags WGPUColorWriteMask;
static const WGPUColorWriteMask WGPUColorWriteMask_All = 0xF;

typedef WGPUFlags WGPUMapMode;
static const WGPUMapMode WGPUMapMode_Read = 0x1;
static const WGPUMapMode WGPUMapMode_Write = 0x2;

// ---- callbacks -------------------------------------------------------------

typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                           WGPUStringView message, void* userdata1, void* userdata2);
// On success the callback receives a reference of its own, which fits Handle::adopt. The message
// belongs to the library and must be copied if it is needed after the callback returns.
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device,
                                          WGPUStringView message, void* userdata1, void* userdata2);
// The device comes as a pointer to a borrowed handle, so it must not be released here. The handle
// itself can be null, for example when creation failed.
typedef void (*WGPUDeviceLostCallback)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                       WGPUStringView message, void* userdata1, void* userdata2);
// Receives errors that no open error scope caught. It can run many times during a device's life,
// so its userdata has to live as long as the device can report.
typedef void (*WGPUUncapturedErrorCallback)(const WGPUDevice* device, WGPUErrorType type,
                                            WGPUStringView message, void* userdata1, void* userdata2);
typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                          WGPUStringView message, void* userdata1, void* userdata2);
typedef void (*WGPUQueueWorkDoneCallback)(WGPUQueueWorkDoneStatus status, void* userdata1, void* userdata2);
// Carries no pointer to the data. After Success the mapped bytes are fetched with one of the
// mapped range calls.
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1,
                                      void* userdata2);
typedef void (*WGPUCreateRenderPipelineAsyncCallback)(WGPUCreatePipelineAsyncStatus status,
                                                      WGPURenderPipeline pipeline, WGPUStringView message,
                                                      void* userdata1, void* userdata2);
typedef void (*WGPUCreateComputePipelineAsyncCallback)(WGPUCreatePipelineAsyncStatus status,
                                                       WGPUComputePipeline pipeline, WGPUStringView message,
                                                       void* userdata1, void* userdata2);

// Stamps out the shared layout: a chain pointer, the mode, four bytes of padding, the function and
// two user pointers, 40 bytes in all. The struct is passed by value, but what the user pointers
// refer to must live until the callback has run.
#define QV_WGPU_CALLBACK_INFO(name, fn)   \
  typedef struct name {                   \
    const WGPUChainedStruct* nextInChain; \
    WGPUCallbackMode mode;                \
    fn callback;                          \
    void* userdata1;                      \
    void* userdata2;                      \
  } name
QV_WGPU_CALLBACK_INFO(WGPURequestAdapterCallbackInfo, WGPURequestAdapterCallback);
QV_WGPU_CALLBACK_INFO(WGPURequestDeviceCallbackInfo, WGPURequestDeviceCallback);
QV_WGPU_CALLBACK_INFO(WGPUDeviceLostCallbackInfo, WGPUDeviceLostCallback);
QV_WGPU_CALLBACK_INFO(WGPUPopErrorScopeCallbackInfo, WGPUPopErrorScopeCallback);
QV_WGPU_CALLBACK_INFO(WGPUQueueWorkDoneCallbackInfo, WGPUQueueWorkDoneCallback);
QV_WGPU_CALLBACK_INFO(WGPUBufferMapCallbackInfo, WGPUBufferMapCallback);
QV_WGPU_CALLBACK_INFO(WGPUCreateRenderPipelineAsyncCallbackInfo, WGPUCreateRenderPipelineAsyncCallback);
QV_WGPU_CALLBACK_INFO(WGPUCreateComputePipelineAsyncCallbackInfo, WGPUCreateComputePipelineAsyncCallback);
#undef QV_WGPU_CALLBACK_INFO

// Written out by hand because it has no mode field. That makes it 32 bytes instead of 40, and
// using the macro would shift what follows it in a larger struct.
typedef struct WGPUUncapturedErrorCallbackInfo {
  const WGPUChainedStruct* nextInChain;
  WGPUUncapturedErrorCallback callback;
  void* userdata1;
  void* userdata2;
} WGPUUncapturedErrorCallbackInfo;

// ---- instance, adapter, device ---------------------------------------------

typedef struct WGPUInstanceCapabilities {
  WGPUChainedStructOut* nextInChain;
  // Must be set before wgpuInstanceWaitAny may be given a nonzero timeout. Without it, only
  // polling with a timeout of zero is available.
  WGPUBool timedWaitAnyEnable;
  size_t timedWaitAnyMaxCount;
} WGPUInstanceCapabilities;

typedef struct WGPUInstanceDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUInstanceCapabilities capabilities;
} WGPUInstanceDescriptor;

typedef struct WGPURequestAdapterOptions {
  const WGPUChainedStruct* nextInChain;
  WGPUFeatureLevel featureLevel;
  WGPUPowerPreference powerPreference;
  WGPUBool forceFallbackAdapter;
  WGPUBackendType backendType;
  // Held as void* because no surface handle is declared here. Its size is that of any handle, so
  // the layout is unchanged, and null asks for no particular surface.
  void* compatibleSurface;
} WGPURequestAdapterOptions;

// The library fills this in and owns the four strings. Copy what is to be kept, then hand the
// struct to wgpuAdapterInfoFreeMembers once.
typedef struct WGPUAdapterInfo {
  WGPUChainedStructOut* nextInChain;
  WGPUStringView vendor;
  WGPUStringView architecture;
  WGPUStringView device;
  WGPUStringView description;
  WGPUBackendType backendType;
  WGPUAdapterType adapterType;
  uint32_t vendorID;
  uint32_t deviceID;
  uint32_t subgroupMinSize;
  uint32_t subgroupMaxSize;
} WGPUAdapterInfo;

typedef struct WGPUSupportedFeatures {
  size_t featureCount;
  // Array allocated by the library and returned through wgpuSupportedFeaturesFreeMembers. The
  // pointer is of no use after that.
  const WGPUFeatureName* features;
} WGPUSupportedFeatures;

// Used in two directions: filled in by the limit queries, and read as wishes in a device request.
// The order of fields matters because the 64-bit members sit among 32-bit ones, and a field added
// or removed moves the later ones.
typedef struct WGPULimits {
  WGPUChainedStructOut* nextInChain;
  uint32_t maxTextureDimension1D;
  uint32_t maxTextureDimension2D;
  uint32_t maxTextureDimension3D;
  uint32_t maxTextureArrayLayers;
  uint32_t maxBindGroups;
  uint32_t maxBindGroupsPlusVertexBuffers;
  uint32_t maxBindingsPerBindGroup;
  uint32_t maxDynamicUniformBuffersPerPipelineLayout;
  uint32_t maxDynamicStorageBuffersPerPipelineLayout;
  uint32_t maxSampledTexturesPerShaderStage;
  uint32_t maxSamplersPerShaderStage;
  uint32_t maxStorageBuffersPerShaderStage;
  uint32_t maxStorageTexturesPerShaderStage;
  uint32_t maxUniformBuffersPerShaderStage;
  uint64_t maxUniformBufferBindingSize;
  uint64_t maxStorageBufferBindingSize;
  // For the two alignments a smaller value is the better one, the opposite of the max limits. They
  // also round dynamic offsets: with an alignment of 256, a 100-byte record still takes a 256-byte
  // step.
  uint32_t minUniformBufferOffsetAlignment;
  uint32_t minStorageBufferOffsetAlignment;
  uint32_t maxVertexBuffers;
  uint64_t maxBufferSize;
  uint32_t maxVertexAttributes;
  uint32_t maxVertexBufferArrayStride;
  uint32_t maxInterStageShaderVariables;
  uint32_t maxColorAttachments;
  uint32_t maxColorAttachmentBytesPerSample;
  uint32_t maxComputeWorkgroupStorageSize;
  uint32_t maxComputeInvocationsPerWorkgroup;
  uint32_t maxComputeWorkgroupSizeX;
  uint32_t maxComputeWorkgroupSizeY;
  uint32_t maxComputeWorkgroupSizeZ;
  uint32_t maxComputeWorkgroupsPerDimension;
  uint32_t maxImmediateSize;
  uint32_t maxStorageBuffersInVertexStage;
  uint32_t maxStorageTexturesInVertexStage;
  uint32_t maxStorageBuffersInFragmentStage;
  uint32_t maxStorageTexturesInFragmentStage;
} WGPULimits;

typedef struct WGPUQueueDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUQueueDescriptor;

// Features and limits not asked for here cannot be used on the device later, even if the adapter
// has them. Asking for more than the adapter offers makes the request fail, and a null
// requiredLimits gives the defaults. Both error callbacks are set here, as there is no separate
// call for them below.
typedef struct WGPUDeviceDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t requiredFeatureCount;
  const WGPUFeatureName* requiredFeatures;
  const WGPULimits* requiredLimits;
  WGPUQueueDescriptor defaultQueue;
  WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
  WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
} WGPUDeviceDescriptor;

// Dawn's persistent cache: the device asks these functions for blobs by key.
typedef size_t (*WGPUDawnLoadCacheDataFunction)(const void* key, size_t keySize, void* value, size_t valueSize,
                                                void* userdata);
// Key and value are lent for the duration of the call, so an implementation has to copy the bytes
// it wants to keep.
typedef void (*WGPUDawnStoreCacheDataFunction)(const void* key, size_t keySize, const void* value,
                                               size_t valueSize, void* userdata);
// Goes into the chain of a device descriptor with its own sType. The loader is first asked with a
// null value and size zero and returns the blob's size, then again with a buffer to fill; a return
// of 0 means a miss. The user pointer must stay valid while the device can call either function.
typedef struct WGPUDawnCacheDeviceDescriptor {
  WGPUChainedStruct chain;
  WGPUStringView isolationKey;
  WGPUDawnLoadCacheDataFunction loadDataFunction;
  WGPUDawnStoreCacheDataFunction storeDataFunction;
  void* functionUserdata;
} WGPUDawnCacheDeviceDescriptor;

// Switches Dawn behaviour on or off by name. The names are C strings without a length, so each
// must end in zero, and each count must match its array.
typedef struct WGPUDawnTogglesDescriptor {
  WGPUChainedStruct chain;
  size_t enabledToggleCount;
  const char* const* enabledToggles;
  size_t disabledToggleCount;
  const char* const* disabledToggles;
} WGPUDawnTogglesDescriptor;

// ---- resources ---------------------------------------------------------------

typedef struct WGPUExtent3D {
  uint32_t width;
  uint32_t height;
  // One field with two meanings: depth for a 3D texture, number of layers for a 2D one. A plain 2D
  // texture needs 1 here, since zero makes it empty.
  uint32_t depthOrArrayLayers;
} WGPUExtent3D;

typedef struct WGPUOrigin3D {
  uint32_t x;
  uint32_t y;
  uint32_t z;
} WGPUOrigin3D;

typedef struct WGPUColor {
  double r;
  double g;
  double b;
  double a;
} WGPUColor;

typedef struct WGPUBufferDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBufferUsage usage;
  uint64_t size;
  // Lets the first contents be written without a map request or the MapWrite usage. The size must
  // then be a multiple of 4, and the buffer must be unmapped before the queue uses it.
  WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

typedef struct WGPUTextureDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureUsage usage;
  WGPUTextureDimension dimension;
  WGPUExtent3D size;
  WGPUTextureFormat format;
  // At least 1 and at most the full chain. A 256x256 texture has up to 9 levels, from 256 down to
  // 1.
  uint32_t mipLevelCount;
  uint32_t sampleCount;
  size_t viewFormatCount;
  // Extra formats that views may use besides the texture's own, such as the sRGB twin of
  // RGBA8Unorm. They have to be listed at creation, because a view cannot add one later.
  const WGPUTextureFormat* viewFormats;
} WGPUTextureDescriptor;

// Zeroed counts select nothing, so the two counts need a real number or their UNDEFINED marker. A
// cube view needs exactly 6 layers. A zero usage takes over the texture's own usage.
typedef struct WGPUTextureViewDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureFormat format;
  WGPUTextureViewDimension dimension;
  uint32_t baseMipLevel;
  uint32_t mipLevelCount;
  uint32_t baseArrayLayer;
  uint32_t arrayLayerCount;
  WGPUTextureAspect aspect;
  WGPUTextureUsage usage;
} WGPUTextureViewDescriptor;

typedef struct WGPUSamplerDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUAddressMode addressModeU;
  WGPUAddressMode addressModeV;
  WGPUAddressMode addressModeW;
  WGPUFilterMode magFilter;
  WGPUFilterMode minFilter;
  WGPUMipmapFilterMode mipmapFilter;
  float lodMinClamp;
  // A zeroed value pins sampling to the first mip level, so it has to be set for a mipmapped
  // texture. It must not be below lodMinClamp.
  float lodMaxClamp;
  WGPUCompareFunction compare;
  // Needs at least 1, so a zeroed descriptor is not enough. Values above 1 require linear
  // filtering for magnification, minification and mip levels.
  uint16_t maxAnisotropy;
} WGPUSamplerDescriptor;

typedef struct WGPUQuerySetDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUQueryType type;
  // Number of slots, each of which resolves to 8 bytes. A begin and end timestamp for 4 passes
  // take 8 slots and 64 bytes.
  uint32_t count;
} WGPUQuerySetDescriptor;

// Has no field for the source. The code comes in through nextInChain, which points to the chain
// member of a WGPUShaderSourceWGSL whose sType is set.
typedef struct WGPUShaderModuleDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUShaderModuleDescriptor;

typedef struct WGPUShaderSourceWGSL {
  WGPUChainedStruct chain;
  WGPUStringView code;
} WGPUShaderSourceWGSL;

// ---- binding -------------------------------------------------------------

typedef struct WGPUBufferBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUBufferBindingType type;
  // Each binding with this flag expects one more offset in the SetBindGroup calls, in order of
  // binding number. Changing it means changing those calls too.
  WGPUBool hasDynamicOffset;
  // Zero puts off the size check until a draw or dispatch. A real value lets it happen once, when
  // the bind group is created.
  uint64_t minBindingSize;
} WGPUBufferBindingLayout;

typedef struct WGPUSamplerBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUSamplerBindingType type;
} WGPUSamplerBindingLayout;

typedef struct WGPUTextureBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureSampleType sampleType;
  WGPUTextureViewDimension viewDimension;
  WGPUBool multisampled;
} WGPUTextureBindingLayout;

typedef struct WGPUStorageTextureBindingLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUStorageTextureAccess access;
  WGPUTextureFormat format;
  WGPUTextureViewDimension viewDimension;
} WGPUStorageTextureBindingLayout;

// Exactly one of the four nested layouts describes the binding, and the others stay zeroed as
// BindingNotUsed. Setting two of them, or none, makes the layout invalid. The 32-bit binding is
// followed by padding because visibility is a 64-bit set.
typedef struct WGPUBindGroupLayoutEntry {
  const WGPUChainedStruct* nextInChain;
  uint32_t binding;
  WGPUShaderStage visibility;
  uint32_t bindingArraySize;
  WGPUBufferBindingLayout buffer;
  WGPUSamplerBindingLayout sampler;
  WGPUTextureBindingLayout texture;
  WGPUStorageTextureBindingLayout storageTexture;
} WGPUBindGroupLayoutEntry;

typedef struct WGPUBindGroupLayoutDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t entryCount;
  const WGPUBindGroupLayoutEntry* entries;
} WGPUBindGroupLayoutDescriptor;

// Only one of buffer, sampler and textureView is set, matching the layout entry with the same
// binding number. For a buffer, size needs a real length or WGPU_WHOLE_SIZE, since zero does not
// mean the rest.
typedef struct WGPUBindGroupEntry {
  const WGPUChainedStruct* nextInChain;
  uint32_t binding;
  WGPUBuffer buffer;
  uint64_t offset;
  uint64_t size;
  WGPUSampler sampler;
  WGPUTextureView textureView;
} WGPUBindGroupEntry;

typedef struct WGPUBindGroupDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBindGroupLayout layout;
  size_t entryCount;
  const WGPUBindGroupEntry* entries;
} WGPUBindGroupDescriptor;

typedef struct WGPUPipelineLayoutDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t bindGroupLayoutCount;
  // The position in this array is the group number used in the shader and as groupIndex when a
  // bind group is set. Swapping two entries renumbers the groups.
  const WGPUBindGroupLayout* bindGroupLayouts;
  uint32_t immediateSize;
} WGPUPipelineLayoutDescriptor;

// ---- pipelines -------------------------------------------------------------

typedef struct WGPUConstantEntry {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView key;
  // A double whatever the shader's type is; the library converts it to the type of the constant
  // named by key. A value that does not fit that type makes pipeline creation fail.
  double value;
} WGPUConstantEntry;

typedef struct WGPUVertexAttribute {
  const WGPUChainedStruct* nextInChain;
  WGPUVertexFormat format;
  uint64_t offset;
  uint32_t shaderLocation;
} WGPUVertexAttribute;

// One vertex buffer slot. With a Float32x3 at offset 0 and a Float32x2 at offset 12, the
// attributes end at 20, so arrayStride is 20 for tightly packed vertices. The stride must be a
// multiple of 4.
typedef struct WGPUVertexBufferLayout {
  const WGPUChainedStruct* nextInChain;
  WGPUVertexStepMode stepMode;
  uint64_t arrayStride;
  size_t attributeCount;
  const WGPUVertexAttribute* attributes;
} WGPUVertexBufferLayout;

typedef struct WGPUVertexState {
  const WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t bufferCount;
  const WGPUVertexBufferLayout* buffers;
} WGPUVertexState;

typedef struct WGPUPrimitiveState {
  const WGPUChainedStruct* nextInChain;
  WGPUPrimitiveTopology topology;
  // Matters only for strip topologies drawn with indices, where the highest index value restarts
  // the strip. It must agree with the format later given to the index buffer; list topologies
  // leave it Undefined.
  WGPUIndexFormat stripIndexFormat;
  WGPUFrontFace frontFace;
  WGPUCullMode cullMode;
  WGPUBool unclippedDepth;
} WGPUPrimitiveState;

typedef struct WGPUStencilFaceState {
  WGPUCompareFunction compare;
  WGPUStencilOperation failOp;
  WGPUStencilOperation depthFailOp;
  WGPUStencilOperation passOp;
} WGPUStencilFaceState;

typedef struct WGPUDepthStencilState {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  // A zeroed field turns depth writes off without complaint. Fragments are then tested but leave
  // no depth behind for later draws.
  WGPUOptionalBool depthWriteEnabled;
  WGPUCompareFunction depthCompare;
  WGPUStencilFaceState stencilFront;
  WGPUStencilFaceState stencilBack;
  uint32_t stencilReadMask;
  uint32_t stencilWriteMask;
  int32_t depthBias;
  float depthBiasSlopeScale;
  float depthBiasClamp;
} WGPUDepthStencilState;

typedef struct WGPUMultisampleState {
  const WGPUChainedStruct* nextInChain;
  uint32_t count;
  // A zeroed mask discards every sample, so the pipeline draws nothing. All bits set is the usual
  // value, and count has to equal the sample count of the attachments.
  uint32_t mask;
  WGPUBool alphaToCoverageEnabled;
} WGPUMultisampleState;

typedef struct WGPUBlendComponent {
  WGPUBlendOperation operation;
  WGPUBlendFactor srcFactor;
  WGPUBlendFactor dstFactor;
} WGPUBlendComponent;

typedef struct WGPUBlendState {
  WGPUBlendComponent color;
  WGPUBlendComponent alpha;
} WGPUBlendState;

typedef struct WGPUColorTargetState {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  // Null turns blending off, and the source then replaces the destination. The format must also be
  // a blendable one if this is set.
  const WGPUBlendState* blend;
  WGPUColorWriteMask writeMask;
} WGPUColorTargetState;

typedef struct WGPUFragmentState {
  const WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t targetCount;
  const WGPUColorTargetState* targets;
} WGPUFragmentState;

// A null layout lets the library derive one from the shaders. A null fragment makes a pipeline
// without colour output, and a null depthStencil one for passes without a depth attachment. Target
// formats, depth format and sample count must match the pass it is used in.
typedef struct WGPURenderPipelineDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;
  WGPUVertexState vertex;
  WGPUPrimitiveState primitive;
  const WGPUDepthStencilState* depthStencil;
  WGPUMultisampleState multisample;
  const WGPUFragmentState* fragment;
} WGPURenderPipelineDescriptor;

typedef struct WGPUComputeState {
  const WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
} WGPUComputeState;

typedef struct WGPUComputePipelineDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;
  WGPUComputeState compute;
} WGPUComputePipelineDescriptor;

// ---- commands ----------------------------------------------------------------

typedef struct WGPUCommandEncoderDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUCommandEncoderDescriptor;

typedef struct WGPUCommandBufferDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUCommandBufferDescriptor;

// Slot 0 is a real slot, so a zeroed struct names the same slot twice and is not accepted. The two
// indices must differ and lie below the query set's count.
typedef struct WGPUPassTimestampWrites {
  const WGPUChainedStruct* nextInChain;
  WGPUQuerySet querySet;
  uint32_t beginningOfPassWriteIndex;
  uint32_t endOfPassWriteIndex;
} WGPUPassTimestampWrites;

typedef struct WGPURenderPassColorAttachment {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  // Set to WGPU_DEPTH_SLICE_UNDEFINED unless the view is 3D. A zeroed value on a 2D view fails
  // validation.
  uint32_t depthSlice;
  // Single-sample view that receives the averaged result of a multisampled view at the end of the
  // pass. Null skips the resolve.
  WGPUTextureView resolveTarget;
  WGPULoadOp loadOp;
  WGPUStoreOp storeOp;
  WGPUColor clearValue;
} WGPURenderPassColorAttachment;

// Depth and stencil are set up separately. An aspect that is read-only or not in the format leaves
// its load and store operations Undefined, while the other one needs both. The clear values count
// only with WGPULoadOp_Clear, and depth has to lie between 0 and 1.
typedef struct WGPURenderPassDepthStencilAttachment {
  const WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  WGPULoadOp depthLoadOp;
  WGPUStoreOp depthStoreOp;
  float depthClearValue;
  WGPUBool depthReadOnly;
  WGPULoadOp stencilLoadOp;
  WGPUStoreOp stencilStoreOp;
  uint32_t stencilClearValue;
  WGPUBool stencilReadOnly;
} WGPURenderPassDepthStencilAttachment;

typedef struct WGPURenderPassDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t colorAttachmentCount;
  const WGPURenderPassColorAttachment* colorAttachments;
  const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;
  WGPUQuerySet occlusionQuerySet;
  const WGPUPassTimestampWrites* timestampWrites;
} WGPURenderPassDescriptor;

typedef struct WGPUComputePassDescriptor {
  const WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  const WGPUPassTimestampWrites* timestampWrites;
} WGPUComputePassDescriptor;

// For copies recorded in an encoder, bytesPerRow must be a multiple of 256. A 100-pixel RGBA8 row
// has 400 bytes and is padded to 512; 50 such rows need 512 * 49 + 400 = 25488 bytes, as the last
// row needs no padding.
typedef struct WGPUTexelCopyBufferLayout {
  uint64_t offset;
  uint32_t bytesPerRow;
  uint32_t rowsPerImage;
} WGPUTexelCopyBufferLayout;

typedef struct WGPUTexelCopyBufferInfo {
  WGPUTexelCopyBufferLayout layout;
  WGPUBuffer buffer;
} WGPUTexelCopyBufferInfo;

typedef struct WGPUTexelCopyTextureInfo {
  WGPUTexture texture;
  uint32_t mipLevel;
  WGPUOrigin3D origin;
  WGPUTextureAspect aspect;
} WGPUTexelCopyTextureInfo;

// ---- functions ---------------------------------------------------------------

WGPUInstance wgpuCreateInstance(const WGPUInstanceDescriptor* descriptor);
// Only starts the request. The answer comes through the callback, so the caller has to wait on the
// returned future or process events if the mode depends on it.
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance, const WGPURequestAdapterOptions* options,
                                      WGPURequestAdapterCallbackInfo callbackInfo);
// The timeout is in nanoseconds, so 5 ms is 5000000, and 0 only polls. It returns once at least
// one future is done, not all of them, and runs the callbacks of the finished ones before it
// returns.
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount, WGPUFutureWaitInfo* futures,
                                   uint64_t timeoutNS);
void wgpuInstanceProcessEvents(WGPUInstance instance);
// Each AddRef and Release pair serves as template arguments in handle.h, so these functions must
// keep taking one handle and returning void.
void wgpuInstanceAddRef(WGPUInstance instance);
void wgpuInstanceRelease(WGPUInstance instance);

WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
// Takes the struct by value, so the caller's copy still holds the old pointers afterwards. A
// second call with it would free the strings twice.
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo value);
void wgpuAdapterGetFeatures(WGPUAdapter adapter, WGPUSupportedFeatures* features);
void wgpuSupportedFeaturesFreeMembers(WGPUSupportedFeatures value);
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits);
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                    WGPURequestDeviceCallbackInfo callbackInfo);
void wgpuAdapterAddRef(WGPUAdapter adapter);
void wgpuAdapterRelease(WGPUAdapter adapter);

WGPUBool wgpuDeviceHasFeature(WGPUDevice device, WGPUFeatureName feature);
WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPULimits* limits);
// Returns a new reference although the name says Get, so the result has to be released or put into
// Handle::adopt.
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
// The create calls return a reference owned by the caller. Invalid input generally gives an error
// object rather than null; the failure itself goes to an error scope or the uncaptured callback,
// so a null check does not prove that creation worked.
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, const WGPUBufferDescriptor* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, const WGPUTextureDescriptor* descriptor);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, const WGPUSamplerDescriptor* descriptor);
WGPUQuerySet wgpuDeviceCreateQuerySet(WGPUDevice device, const WGPUQuerySetDescriptor* descriptor);
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device, const WGPUShaderModuleDescriptor* descriptor);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(WGPUDevice device,
                                                    const WGPUBindGroupLayoutDescriptor* descriptor);
WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device, const WGPUBindGroupDescriptor* descriptor);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device, const WGPUPipelineLayoutDescriptor* descriptor);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device, const WGPURenderPipelineDescriptor* descriptor);
// Compiles without holding up the caller and hands the pipeline to the callback. Failures arrive
// as the callback's status instead of through the error scopes.
WGPUFuture wgpuDeviceCreateRenderPipelineAsync(WGPUDevice device, const WGPURenderPipelineDescriptor* descriptor,
                                               WGPUCreateRenderPipelineAsyncCallbackInfo callbackInfo);
WGPUComputePipeline wgpuDeviceCreateComputePipeline(WGPUDevice device,
                                                    const WGPUComputePipelineDescriptor* descriptor);
WGPUFuture wgpuDeviceCreateComputePipelineAsync(WGPUDevice device, const WGPUComputePipelineDescriptor* descriptor,
                                                WGPUCreateComputePipelineAsyncCallbackInfo callbackInfo);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device, const WGPUCommandEncoderDescriptor* descriptor);
// Scopes form a stack on the device. An error goes to the innermost scope whose filter matches and
// otherwise to the uncaptured callback, so each push needs its own pop or later errors vanish into
// the open scope.
void wgpuDevicePushErrorScope(WGPUDevice device, WGPUErrorFilter filter);
// Closes the scope at once, but reports what it caught later through the callback. Only the first
// error caught by the scope is delivered.
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice device, WGPUPopErrorScopeCallbackInfo callbackInfo);
void wgpuDeviceInjectError(WGPUDevice device, WGPUErrorType type, WGPUStringView message);
// This and the call above provoke the error and loss paths on demand, so the callbacks can be
// exercised without a real driver fault.
void wgpuDeviceForceLoss(WGPUDevice device, WGPUDeviceLostReason type, WGPUStringView message);
void wgpuDeviceTick(WGPUDevice device);
// Ends the device for all holders at once, whereas Release only gives up one reference. Pending
// work is abandoned, and the lost callback gets the reason Destroyed.
void wgpuDeviceDestroy(WGPUDevice device);
void wgpuDeviceAddRef(WGPUDevice device);
void wgpuDeviceRelease(WGPUDevice device);

// Each command buffer can be submitted once. Buffers used by the commands must not be mapped at
// this point.
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, const WGPUCommandBuffer* commands);
// Copies the data before returning, and the write takes effect ahead of later submits. Two writes
// to the same range before one submit leave only the second visible to all its passes. Offset and
// size must be multiples of 4.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, const void* data, size_t size);
// Data rows need not be padded to 256 bytes here, unlike in encoder copies. The write is ordered
// with submits in the same way as a buffer write.
void wgpuQueueWriteTexture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination, const void* data,
                           size_t dataSize, const WGPUTexelCopyBufferLayout* dataLayout,
                           const WGPUExtent3D* writeSize);
// Covers the work submitted before this call. Anything submitted afterwards needs a call of its
// own.
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo);
void wgpuQueueAddRef(WGPUQueue queue);
void wgpuQueueRelease(WGPUQueue queue);

// The offset must be a multiple of 8 and the size a multiple of 4. The queue cannot use the buffer
// from here until it is unmapped.
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                              WGPUBufferMapCallbackInfo callbackInfo);
// The one to use after mapping for reading; the writable variant below fails on such a mapping.
// Both return null when the range is not available, so check before use.
const void* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
// Makes pointers from the mapped range calls invalid. Written data becomes visible to the GPU only
// after this.
void wgpuBufferUnmap(WGPUBuffer buffer);
uint64_t wgpuBufferGetSize(WGPUBuffer buffer);
// Frees the memory without waiting for the other references to go. Remaining handles can still be
// released, but work submitted with the buffer afterwards is invalid.
void wgpuBufferDestroy(WGPUBuffer buffer);
void wgpuBufferAddRef(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, const WGPUTextureViewDescriptor* descriptor);
uint32_t wgpuTextureGetWidth(WGPUTexture texture);
uint32_t wgpuTextureGetHeight(WGPUTexture texture);
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture);
WGPUTextureUsage wgpuTextureGetUsage(WGPUTexture texture);
void wgpuTextureDestroy(WGPUTexture texture);
void wgpuTextureAddRef(WGPUTexture texture);
void wgpuTextureRelease(WGPUTexture texture);
void wgpuTextureViewAddRef(WGPUTextureView view);
void wgpuTextureViewRelease(WGPUTextureView view);
void wgpuSamplerAddRef(WGPUSampler sampler);
void wgpuSamplerRelease(WGPUSampler sampler);
void wgpuQuerySetAddRef(WGPUQuerySet querySet);
void wgpuQuerySetRelease(WGPUQuerySet querySet);
void wgpuShaderModuleAddRef(WGPUShaderModule module);
void wgpuShaderModuleRelease(WGPUShaderModule module);
void wgpuBindGroupLayoutAddRef(WGPUBindGroupLayout layout);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout layout);
void wgpuBindGroupAddRef(WGPUBindGroup group);
void wgpuBindGroupRelease(WGPUBindGroup group);
void wgpuPipelineLayoutAddRef(WGPUPipelineLayout layout);
void wgpuPipelineLayoutRelease(WGPUPipelineLayout layout);
void wgpuRenderPipelineAddRef(WGPURenderPipeline pipeline);
void wgpuRenderPipelineRelease(WGPURenderPipeline pipeline);
// Returns a new reference. If the pipeline was made with a null layout, bind groups built from the
// result fit that pipeline only.
WGPUBindGroupLayout wgpuRenderPipelineGetBindGroupLayout(WGPURenderPipeline pipeline, uint32_t groupIndex);
void wgpuComputePipelineAddRef(WGPUComputePipeline pipeline);
void wgpuComputePipelineRelease(WGPUComputePipeline pipeline);
WGPUBindGroupLayout wgpuComputePipelineGetBindGroupLayout(WGPUComputePipeline pipeline, uint32_t groupIndex);

// Locks the encoder until the pass is ended, so copies and other passes have to wait. The returned
// pass encoder is a reference to be released as well.
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder encoder,
                                                        const WGPURenderPassDescriptor* descriptor);
WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass(WGPUCommandEncoder encoder,
                                                          const WGPUComputePassDescriptor* descriptor);
// Both offsets and the size must be multiples of 4, and source and destination must be different
// buffers.
void wgpuCommandEncoderCopyBufferToBuffer(WGPUCommandEncoder encoder, WGPUBuffer source, uint64_t sourceOffset,
                                          WGPUBuffer destination, uint64_t destinationOffset, uint64_t size);
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder encoder, const WGPUTexelCopyTextureInfo* source,
                                           const WGPUTexelCopyBufferInfo* destination, const WGPUExtent3D* copySize);
void wgpuCommandEncoderCopyBufferToTexture(WGPUCommandEncoder encoder, const WGPUTexelCopyBufferInfo* source,
                                           const WGPUTexelCopyTextureInfo* destination, const WGPUExtent3D* copySize);
void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder encoder, const WGPUTexelCopyTextureInfo* source,
                                            const WGPUTexelCopyTextureInfo* destination,
                                            const WGPUExtent3D* copySize);
void wgpuCommandEncoderClearBuffer(WGPUCommandEncoder encoder, WGPUBuffer buffer, uint64_t offset, uint64_t size);
// Writes 8 bytes per query, and the destination offset must be a multiple of 256. The buffer needs
// the QueryResolve usage, so reading the results on the CPU usually takes another copy into a
// mappable one.
void wgpuCommandEncoderResolveQuerySet(WGPUCommandEncoder encoder, WGPUQuerySet querySet, uint32_t firstQuery,
                                       uint32_t queryCount, WGPUBuffer destination, uint64_t destinationOffset);
// Closes recording, and the encoder cannot be used again. Mistakes made while recording are
// typically reported here, not at the call that caused them.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder encoder, const WGPUCommandBufferDescriptor* descriptor);
void wgpuCommandEncoderAddRef(WGPUCommandEncoder encoder);
void wgpuCommandEncoderRelease(WGPUCommandEncoder encoder);
void wgpuCommandBufferAddRef(WGPUCommandBuffer buffer);
void wgpuCommandBufferRelease(WGPUCommandBuffer buffer);

void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline);
// Needs exactly one offset per dynamic binding in the group, each a multiple of the device's
// alignment limit. The group stays set across pipeline changes as long as the layouts remain
// compatible.
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                       size_t dynamicOffsetCount, const uint32_t* dynamicOffsets);
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder pass, uint32_t slot, WGPUBuffer buffer,
                                          uint64_t offset, uint64_t size);
void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder pass, WGPUBuffer buffer, WGPUIndexFormat format,
                                         uint64_t offset, uint64_t size);
void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder pass, float x, float y, float width, float height,
                                      float minDepth, float maxDepth);
// The rectangle must lie inside the attachment; it is not clipped. On an 800-pixel-wide target
// with x at 700, width may be 100 at most.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder pass, uint32_t x, uint32_t y, uint32_t width,
                                         uint32_t height);
void wgpuRenderPassEncoderSetBlendConstant(WGPURenderPassEncoder pass, const WGPUColor* color);
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder pass, uint32_t vertexCount, uint32_t instanceCount,
                               uint32_t firstVertex, uint32_t firstInstance);
// baseVertex is added to each index before the vertex is fetched, so index 5 with baseVertex 100
// reads vertex 105. It is signed, unlike the other arguments, and allows several meshes to share
// one vertex buffer.
void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder pass, uint32_t indexCount, uint32_t instanceCount,
                                      uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance);
// Reads four 32-bit values, 16 bytes in all, in the order of the direct draw's arguments. The
// buffer needs the Indirect usage, and the offset must be a multiple of 4.
void wgpuRenderPassEncoderDrawIndirect(WGPURenderPassEncoder pass, WGPUBuffer indirectBuffer, uint64_t indirectOffset);
// Must come before the encoder is finished. Releasing the pass encoder does not stand in for it.
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderAddRef(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder pass);

void wgpuComputePassEncoderSetPipeline(WGPUComputePassEncoder pass, WGPUComputePipeline pipeline);
void wgpuComputePassEncoderSetBindGroup(WGPUComputePassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                        size_t dynamicOffsetCount, const uint32_t* dynamicOffsets);
// The counts are workgroups, not single invocations. With a workgroup size of 8x8, a 100x60 image
// needs 13x8 groups, both rounded up. A zero count is valid and runs nothing.
void wgpuComputePassEncoderDispatchWorkgroups(WGPUComputePassEncoder pass, uint32_t x, uint32_t y, uint32_t z);
void wgpuComputePassEncoderEnd(WGPUComputePassEncoder pass);
void wgpuComputePassEncoderAddRef(WGPUComputePassEncoder pass);
void wgpuComputePassEncoderRelease(WGPUComputePassEncoder pass);

}  // extern "C"

// Texts handed to the library; `std::string_view` keeps its length.
#include <string_view>
// Borrows the characters, so a temporary string must outlive the library call that reads the
// result. A default string_view becomes null data with length 0, which is an empty text and not
// the "no value" form with WGPU_STRLEN.
inline WGPUStringView wgpu_text(std::string_view s) { return WGPUStringView{s.data(), s.size()}; }
// The null test comes first because null data may carry WGPU_STRLEN, and measuring it would read
// through a null pointer. Next the marker is turned into a measured length; otherwise the view
// would claim SIZE_MAX characters. The result still points into the library's memory, so copy it
// if it must outlive a callback.
inline std::string_view wgpu_text(WGPUStringView s) {
  if (s.data == nullptr) return {};
  if (s.length == WGPU_STRLEN) return std::string_view(s.data);
  return std::string_view(s.data, s.length);
}
