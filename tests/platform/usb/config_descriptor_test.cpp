/*
 * Tests the configuration-descriptor parser on hand-built byte strings, where Config, Interface
 * and Endpoint assemble exactly the bytes each case needs, malformed ones included. The checks
 * cover the descriptor walk's bounds, interface search by criteria and start offset, and endpoint
 * collection per interface. They also cover building a select-configuration block and filling its
 * pipe entries. The block's size is refused when there is no alternate-0 interface or when the
 * block would need more than 16 bits of length.
 */
#include "platform/usb/config_descriptor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "sim/descriptors.h"

namespace nvc::usb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A configuration descriptor from its parts; the total length is patched in unless given.
Bytes Config(std::initializer_list<Bytes> parts, int totalLength = -1,
             std::uint8_t interfaces = 1) {
    // Bytes 2 and 3 hold the little-endian total length patched below, and byte 4 holds the
    // interface count.
    Bytes out{9, 2, 0, 0, interfaces, 1, 0, 0x80, 50};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    // An explicit totalLength lets a case write a wrong total, such as 20, 600 or 3.
    std::size_t total = totalLength < 0 ? out.size() : static_cast<std::size_t>(totalLength);
    out[2] = static_cast<std::uint8_t>(total);
    out[3] = static_cast<std::uint8_t>(total >> 8);
    return out;
}
Bytes Interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t endpoints,
                std::uint8_t cls = 0xFF) {
    // Interface descriptor: length 9, type 4, number, alternate setting, endpoint count, class,
    // then subclass 1 and protocol 2.
    return {9, 4, number, alternate, endpoints, cls, 1, 2, 0};
}
Bytes Endpoint(std::uint8_t address, std::uint8_t interval = 1) {
    // Endpoint descriptor: length 7, type 5, address, attributes 3 (interrupt), an 8-byte maximum
    // packet as two little-endian bytes, then the interval.
    return {7, 5, address, 3, 8, 0, interval};
}

std::vector<std::uint8_t> EndpointAddresses(const Bytes& config, std::size_t interfaceOffset) {
    std::vector<std::uint8_t> out;
    for (const auto& e : InterfaceEndpoints(config, interfaceOffset))
        out.push_back(e.bEndpointAddress);
    return out;
}

TEST(ConfigDescriptor, MalformedInputStopsTheWalkWithoutReadingOutside) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t descriptors;
    };
    // Worked counts: in the runs-past-the-total case the endpoint starts at offset 18 and would
    // end at 25, beyond the total of 20, so only 2 descriptors count. A total of 3 is smaller than
    // the 9-byte header, so nothing counts. The lone byte 7 claims 7 bytes where 1 remains, so it
    // is dropped. A length byte of 0 or 1 stops the walk right after the header.
    const Case cases[] = {
        {"empty", {}, 0},
        {"shorter than a configuration descriptor", {9, 2, 9, 0}, 0},
        {"well formed", Config({Interface(0, 0, 1), Endpoint(0x81)}), 3},
        {"zero length byte", Config({{0, 4, 0, 0}, Interface(0, 0, 0)}), 1},
        {"length byte 1", Config({{1, 4}, Interface(0, 0, 0)}), 1},
        {"descriptor runs past the total", Config({Interface(0, 0, 1), Endpoint(0x81)}, 20), 2},
        {"total beyond the buffer", Config({Interface(0, 0, 1)}, 600), 2},
        {"total below the header", Config({Interface(0, 0, 1)}, 3), 0},
        {"odd trailing byte", Config({Interface(0, 0, 0), {7}}), 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Descriptors(c.bytes).size(), c.descriptors) << c.what;
        // Every query stays defined on the same input.
        auto at = FindInterface(c.bytes, 0, kAnyValue, kAnyValue, kAnyValue, kAnyValue, kAnyValue);
        if (at) InterfaceEndpoints(c.bytes, *at);
        DefaultInterfaces(c.bytes);
        SelectConfigurationRequestSize(c.bytes);
    }
}

TEST(ConfigDescriptor, FindsInterfacesByEachCriterion) {
    Bytes config = Config(
        {Interface(0, 0, 1), Endpoint(0x81), Interface(0, 1, 0, 3), Interface(1, 0, 0, 8)}, -1, 2);
    struct Case {
        std::int32_t number, alternate, cls;
        std::size_t from;
        std::optional<std::size_t> at;
    };
    // Offsets: the header takes 9 bytes, so interface (0,0) starts at 9 and its endpoint at 18.
    // Interface (0,1) starts at 25, interface (1,0) at 34, and the data ends at 43. Starting at 10
    // therefore skips to 25, and starting at 43 finds nothing.
    const Case cases[] = {
        {kAnyValue, kAnyValue, kAnyValue, 0, 9},
        {0, 1, kAnyValue, 0, 25},
        {kAnyValue, kAnyValue, 8, 0, 34},
        {kAnyValue, kAnyValue, kAnyValue, 10, 25},
        {2, kAnyValue, kAnyValue, 0, std::nullopt},
        {kAnyValue, kAnyValue, kAnyValue, 43, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindInterface(config, c.from, c.number, c.alternate, c.cls, kAnyValue, kAnyValue),
                  c.at)
            << c.number << " " << c.alternate << " " << c.cls << " from " << c.from;
}

TEST(ConfigDescriptor, EndpointsBelongToTheirInterfaceAndAreCappedByItsCount) {
    // The 0x24 and 0x21 descriptors between endpoints are skipped. Interface 0 announces 2
    // endpoints, so 0x83, a third, is not its own.
    Bytes config = Config({Interface(0, 0, 2),
                           {4, 0x24, 0, 0},
                           Endpoint(0x81),
                           {3, 0x21, 0},
                           Endpoint(0x02),
                           Endpoint(0x83),
                           Interface(1, 0, 1),
                           Endpoint(0x84)},
                          -1, 2);
    EXPECT_EQ(EndpointAddresses(config, 9), (std::vector<std::uint8_t>{0x81, 0x02}));
    // The offset adds up the bytes before interface 1: 9 + 9 + 4 + 7 + 3 + 7 + 7 = 46.
    EXPECT_EQ(EndpointAddresses(config, 9 + 9 + 4 + 7 + 3 + 7 + 7),
              (std::vector<std::uint8_t>{0x84}));
    // An interface that announces more than it has gets what is there; a truncated endpoint
    // descriptor is not one.
    Bytes shortOfEndpoints = Config({Interface(0, 0, 5), Endpoint(0x81), {5, 5, 0x82, 3, 8}});
    // Five endpoints are announced, but only 0x81 is complete; the 5-byte entry is too short to
    // count.
    EXPECT_EQ(EndpointAddresses(shortOfEndpoints, 9), (std::vector<std::uint8_t>{0x81}));
    EXPECT_TRUE(EndpointAddresses(config, 10).empty());  // not an interface's offset
}

TEST(ConfigDescriptor, PaddedPanelConfigurationStillYieldsTheInterruptPipe) {
    sim::DescriptorConfig dc;
    dc.configurationLength = 600;
    Bytes config = sim::BuildConfigurationDescriptor(dc);
    auto at = FindInterface(config, 0, kAnyValue, kAnyValue, kAnyValue, kAnyValue, kAnyValue);
    ASSERT_TRUE(at);
    EXPECT_EQ(EndpointAddresses(config, *at), (std::vector<std::uint8_t>{0x81}));
    // A first read of 521 bytes holds the interface but not the endpoint.
    Bytes firstRead(config.begin(), config.begin() + 521);
    // In the padded descriptor the endpoint lies past byte 521, so a cut read yields no endpoints.
    EXPECT_TRUE(EndpointAddresses(firstRead, *at).empty());
}

// A select-configuration block in suitably aligned storage.
struct SelectBlock {
    explicit SelectBlock(const Bytes& config) {
        auto size = SelectConfigurationRequestSize(config);
        if (!size) return;
        storage.resize((*size + sizeof(URB) - 1) / sizeof(URB));
        length = *size;
        // The block is formatted at the exact size computed, not at the rounded-up storage size.
        FormatSelectConfigurationRequest(config, urb(), length);
    }
    URB* urb() { return storage.data(); }
    std::vector<URB> storage;
    std::size_t length = 0;
};

TEST(ConfigDescriptor, SelectConfigurationBlockNamesEachDefaultInterface) {
    // Interface 0 has an alternate setting 1, which is skipped, so the block holds entries only
    // for the alternate-0 interfaces 0 and 1.
    Bytes config = Config({Interface(0, 0, 2), Endpoint(0x81), Endpoint(0x02), Interface(0, 1, 1),
                           Endpoint(0x83), Interface(1, 0, 0)},
                          -1, 2);
    SelectBlock block(config);
    ASSERT_GT(block.length, 0u);
    auto& select = block.urb()->UrbSelectConfiguration;
    EXPECT_EQ(select.Hdr.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    EXPECT_EQ(select.Hdr.Length, block.length);
    EXPECT_EQ(static_cast<void*>(select.ConfigurationDescriptor), config.data());
    USBD_INTERFACE_INFORMATION& first = select.Interface;
    EXPECT_EQ(first.Length, GET_USBD_INTERFACE_SIZE(2));
    EXPECT_EQ(first.NumberOfPipes, 2u);
    EXPECT_EQ(first.Pipes[0].MaximumTransferSize, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);
    // Entries are variable length; the next one starts first.Length bytes after the first.
    auto* second = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(
        reinterpret_cast<std::uint8_t*>(&first) + first.Length);
    EXPECT_EQ(second->InterfaceNumber, 1);
    EXPECT_EQ(second->NumberOfPipes, 0u);

    // The bus fills in the pipes, no more than the entry has room for.
    int handles = 0;
    // Hands out handles 1, 2, and so on, one per pipe described, so handles counts the calls.
    auto handle = [&](const USB_ENDPOINT_DESCRIPTOR&) {
        return reinterpret_cast<USBD_PIPE_HANDLE>(static_cast<std::uintptr_t>(++handles));
    };
    ASSERT_TRUE(DescribeInterface(config, first, handle));
    EXPECT_EQ(first.Class, 0xFF);
    EXPECT_EQ(first.NumberOfPipes, 2u);
    EXPECT_EQ(first.Pipes[0].EndpointAddress, 0x81);
    EXPECT_EQ(first.Pipes[0].PipeType, UsbdPipeTypeInterrupt);
    EXPECT_EQ(first.Pipes[0].MaximumPacketSize, 8);
    EXPECT_EQ((&first.Pipes[0] + 1)->EndpointAddress, 0x02);
    EXPECT_EQ(handles, 2);
    // An entry sized for one pipe gets one pipe, even though the interface has two.
    first.Length = static_cast<std::uint16_t>(GET_USBD_INTERFACE_SIZE(1));
    ASSERT_TRUE(DescribeInterface(config, first, handle));
    EXPECT_EQ(first.NumberOfPipes, 1u);
    // Four bytes cannot hold the entry's header, so the entry is refused.
    first.Length = 4;
    EXPECT_FALSE(DescribeInterface(config, first, handle));
    first.Length = static_cast<std::uint16_t>(GET_USBD_INTERFACE_SIZE(1));
    // No interface 7 exists in the configuration.
    first.InterfaceNumber = 7;
    EXPECT_FALSE(DescribeInterface(config, first, handle));
}

TEST(ConfigDescriptor, NoSelectBlockWithoutAnInterfaceOrBeyondSixteenBits) {
    EXPECT_FALSE(SelectConfigurationRequestSize(Config({})));
    // Only alternate setting 1 exists, so there is no default interface to name.
    EXPECT_FALSE(SelectConfigurationRequestSize(Config({Interface(0, 1, 0)})));
    // 255 interfaces each announcing 255 endpoints would need a block of megabytes.
    std::vector<Bytes> many;
    Bytes parts;
    // 255 interfaces each announce 255 endpoints, which would need a block of megabytes.
    for (int i = 0; i < 255; ++i) {
        Bytes itf = Interface(static_cast<std::uint8_t>(i), 0, 255);
        parts.insert(parts.end(), itf.begin(), itf.end());
    }
    Bytes config = Config({parts}, -1, 255);
    EXPECT_FALSE(SelectConfigurationRequestSize(config));
}

}  // namespace
}  // namespace nvc::usb
