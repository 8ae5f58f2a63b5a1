// USB request blocks: the blocks a function driver sends down its stack with
// IOCTL_INTERNAL_USB_SUBMIT_URB (the block rides in Parameters.Others.Argument1) for the
// functions this system uses, with the UsbBuild* fill helpers. Header.Length must be the size
// of the function's block (sizeof of the struct below; GET_SELECT_CONFIGURATION_REQUEST_SIZE
// for a select-configuration block); the bus refuses other lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/usb/usb_descriptors.h"
#include "platform/usb/usbd_status.h"

namespace nvc {

// The internal control code that carries a request block down to the bus.
inline constexpr std::uint32_t IOCTL_INTERNAL_USB_SUBMIT_URB = 0x00220003;

inline constexpr std::uint16_t URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
inline constexpr std::uint16_t URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
inline constexpr std::uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
inline constexpr std::uint16_t URB_FUNCTION_VENDOR_ENDPOINT = 0x0019;
inline constexpr std::uint16_t URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x001E;

inline constexpr std::uint32_t USBD_TRANSFER_DIRECTION_OUT = 0;
inline constexpr std::uint32_t USBD_TRANSFER_DIRECTION_IN = 1;
inline constexpr std::uint32_t USBD_SHORT_TRANSFER_OK = 2;

inline constexpr std::uint32_t USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 4096;

using USBD_PIPE_HANDLE = void*;
using USBD_CONFIGURATION_HANDLE = void*;
using USBD_INTERFACE_HANDLE = void*;

enum USBD_PIPE_TYPE {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3,
};

union URB;

struct URB_HEADER {
    std::uint16_t Length;
    std::uint16_t Function;
    USBD_STATUS Status;
    void* UsbdDeviceHandle;
    std::uint32_t UsbdFlags;
};

// Room the host controller keeps in a transfer block for itself.
struct URB_HCD_AREA {
    void* Reserved8[8];
};

struct USBD_PIPE_INFORMATION {
    std::uint16_t MaximumPacketSize;    // filled by the bus on selection
    std::uint8_t EndpointAddress;       // filled by the bus
    std::uint8_t Interval;              // filled by the bus
    USBD_PIPE_TYPE PipeType;            // filled by the bus
    USBD_PIPE_HANDLE PipeHandle;        // filled by the bus
    std::uint32_t MaximumTransferSize;  // set by the driver before selection
    std::uint32_t PipeFlags;
};

struct USBD_INTERFACE_INFORMATION {
    std::uint16_t Length;  // of this entry including its pipes
    std::uint8_t InterfaceNumber;
    std::uint8_t AlternateSetting;
    std::uint8_t Class;
    std::uint8_t SubClass;
    std::uint8_t Protocol;
    std::uint8_t Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    std::uint32_t NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];  // NumberOfPipes entries in fact
};

// Size of an interface entry with room for `pipes` pipes.
constexpr std::size_t GET_USBD_INTERFACE_SIZE(std::size_t pipes) {
    return sizeof(USBD_INTERFACE_INFORMATION) - sizeof(USBD_PIPE_INFORMATION) +
           pipes * sizeof(USBD_PIPE_INFORMATION);
}

struct URB_SELECT_CONFIGURATION {
    URB_HEADER Hdr;
    USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor;  // null: deconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;          // filled by the bus
    USBD_INTERFACE_INFORMATION Interface;  // first of the interface entries, back to back
};

// Size of a select-configuration block with one interface of `pipes` pipes.
constexpr std::size_t GET_SELECT_CONFIGURATION_REQUEST_SIZE(std::size_t pipes) {
    return offsetof(URB_SELECT_CONFIGURATION, Interface) + GET_USBD_INTERFACE_SIZE(pipes);
}

struct URB_BULK_OR_INTERRUPT_TRANSFER {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    std::uint32_t TransferFlags;
    std::uint32_t TransferBufferLength;  // in: buffer size; out: bytes transferred
    void* TransferBuffer;
    void* TransferBufferMDL;  // not supported: must be null
    URB* UrbLink;             // not supported: must be null
    URB_HCD_AREA hca;
};

struct URB_CONTROL_DESCRIPTOR_REQUEST {
    URB_HEADER Hdr;
    void* Reserved;
    std::uint32_t Reserved0;
    std::uint32_t TransferBufferLength;  // in: buffer size; out: bytes transferred
    void* TransferBuffer;
    void* TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
    std::uint16_t Reserved1;
    std::uint8_t Index;
    std::uint8_t DescriptorType;
    std::uint16_t LanguageId;
    std::uint16_t Reserved2;
};

struct URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    URB_HEADER Hdr;
    void* Reserved;
    std::uint32_t TransferFlags;
    std::uint32_t TransferBufferLength;  // in: buffer size; out: bytes transferred
    void* TransferBuffer;
    void* TransferBufferMDL;
    URB* UrbLink;
    URB_HCD_AREA hca;
    std::uint8_t RequestTypeReservedBits;
    std::uint8_t Request;
    std::uint16_t Value;
    std::uint16_t Index;
    std::uint16_t Reserved1;
};

struct URB_PIPE_REQUEST {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    std::uint32_t Reserved;
};

union URB {
    URB_HEADER UrbHeader;
    URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    URB_PIPE_REQUEST UrbPipeRequest;
    URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
};
using PURB = URB*;

inline void UsbBuildGetDescriptorRequest(URB* urb, std::uint16_t length,
                                         std::uint8_t descriptorType, std::uint8_t index,
                                         std::uint16_t languageId, void* transferBuffer,
                                         void* transferBufferMdl,
                                         std::uint32_t transferBufferLength, URB* link) {
    std::memset(urb, 0, length);
    auto& r = urb->UrbControlDescriptorRequest;
    r.Hdr.Length = length;
    r.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    r.TransferBufferLength = transferBufferLength;
    r.TransferBuffer = transferBuffer;
    r.TransferBufferMDL = transferBufferMdl;
    r.UrbLink = link;
    r.Index = index;
    r.DescriptorType = descriptorType;
    r.LanguageId = languageId;
}

inline void UsbBuildInterruptOrBulkTransferRequest(URB* urb, std::uint16_t length,
                                                   USBD_PIPE_HANDLE pipe, void* transferBuffer,
                                                   void* transferBufferMdl,
                                                   std::uint32_t transferBufferLength,
                                                   std::uint32_t transferFlags, URB* link) {
    std::memset(urb, 0, length);
    auto& r = urb->UrbBulkOrInterruptTransfer;
    r.Hdr.Length = length;
    r.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    r.PipeHandle = pipe;
    r.TransferBufferLength = transferBufferLength;
    r.TransferBufferMDL = transferBufferMdl;
    r.TransferBuffer = transferBuffer;
    r.TransferFlags = transferFlags;
    r.UrbLink = link;
}

inline void UsbBuildVendorRequest(URB* urb, std::uint16_t function, std::uint16_t length,
                                  std::uint32_t transferFlags, std::uint8_t reservedBits,
                                  std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                  void* transferBuffer, void* transferBufferMdl,
                                  std::uint32_t transferBufferLength, URB* link) {
    std::memset(urb, 0, length);
    auto& r = urb->UrbControlVendorClassRequest;
    r.Hdr.Length = length;
    r.Hdr.Function = function;
    r.TransferFlags = transferFlags;
    r.TransferBufferLength = transferBufferLength;
    r.TransferBufferMDL = transferBufferMdl;
    r.TransferBuffer = transferBuffer;
    r.RequestTypeReservedBits = reservedBits;
    r.Request = request;
    r.Value = value;
    r.Index = index;
    r.UrbLink = link;
}

}  // namespace nvc
