// SPDX-License-Identifier: MIT
// umockdev glue. Each device node has an ioctl handler; every open of the
// node is a client with transfers of its own. A submitted URB keeps the
// copies of its struct and buffer that umockdev resolved, and they are
// filled when it is reaped: umockdev writes a change made at submit back
// again at reap, so IN data written at submit would be overwritten.
#include "testbed.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <utility>

#include "call_lock.h"
#include "simulator.h"
#include "urb_trace.h"

namespace ftsim::usb {
namespace {

// What the device nodes can do, of what Linux's proc_get_capabilities
// (drivers/usb/core/devio.c) reports: one URB of any length a transfer, and
// reaps after a disconnect (libusb then reaps what is left when poll says
// POLLERR). Zero-length packets, bulk continuation, scatter-gather and mmap
// are not modelled, so they are not reported: libusb then refuses
// LIBUSB_TRANSFER_ADD_ZERO_PACKET and submits each transfer as one URB.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr int kSpeedFull = 2, kSpeedHigh = 3; // enum usb_device_speed

struct Resolved {
    UMockdevIoctlData *urb = nullptr, *buffer = nullptr;
};

void unref(Resolved &r)
{
    if (r.buffer)
        g_object_unref(r.buffer);
    if (r.urb)
        g_object_unref(r.urb);
    r = {};
}

UMockdevIoctlData *resolve(UMockdevIoctlData *data, size_t offset, size_t length)
{
    GError *error = nullptr;
    UMockdevIoctlData *out = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error)
        g_error_free(error);
    return out;
}

} // namespace

struct Testbed::Node {
    UsbChip *chip = nullptr; // null once unplugged
    std::string syspath;
    UMockdevIoctlBase *handler = nullptr;
    std::map<std::pair<const void *, uint64_t>, Resolved> urbs;
    // A pulled chip's transfers that its clients have not reaped yet, and
    // the chip while it is still the simulator's (not after a replug).
    std::vector<std::unique_ptr<Transfer>> leftOver;
    const UsbChip *pulled = nullptr;

    void complete(UMockdevIoctlClient *client, long result, int error)
    {
        umockdev_ioctl_client_complete(client, result, error);
    }
    void submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void handle(UMockdevIoctlClient *client);
    void vanished(UMockdevIoctlClient *client);
    void disconnect();
    std::unique_ptr<Transfer> takeLeftOver(const void *client);
};

// The chip's transfers as usbdev_remove (devio.c) leaves them to its
// clients. umockdev's ioctl handler API (handle-ioctl, handle-read,
// handle-write) has no say in poll and the node is always ready, so it
// cannot show the POLLERR | POLLHUP of usbdev_poll for a device gone: libusb
// learns of the pull from the reaped URBs' -ESHUTDOWN and from ENODEV.
void Testbed::Node::disconnect()
{
    if (!chip)
        return;
    leftOver = chip->disconnect();
    pulled = std::exchange(chip, nullptr);
}

std::unique_ptr<Transfer> Testbed::Node::takeLeftOver(const void *client)
{
    const auto it = std::find_if(leftOver.begin(), leftOver.end(), [&](const auto &t) { return t->client == client; });
    if (it == leftOver.end())
        return nullptr;
    std::unique_ptr<Transfer> t = std::move(*it);
    leftOver.erase(it);
    return t;
}

void Testbed::Node::submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    Resolved r;
    r.urb = resolve(arg, 0, sizeof(usbdevfs_urb));
    if (!r.urb)
        return complete(client, -1, EFAULT);
    const auto *urb = reinterpret_cast<const usbdevfs_urb *>(r.urb->data);
    if (urb->buffer_length < 0 || (urb->buffer_length > 0 &&
                                   !(r.buffer = resolve(r.urb, offsetof(usbdevfs_urb, buffer),
                                                        size_t(urb->buffer_length))))) {
        unref(r);
        return complete(client, -1, EFAULT);
    }
    auto t = std::make_unique<Transfer>();
    t->client = client;
    t->id = r.urb->client_addr;
    t->endpoint = urb->endpoint;
    t->length = uint32_t(urb->buffer_length);
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL)
        t->kind = Transfer::Kind::Control;
    else if (urb->type == USBDEVFS_URB_TYPE_BULK)
        t->kind = (urb->endpoint & 0x80) ? Transfer::Kind::BulkIn : Transfer::Kind::BulkOut;
    else {
        unref(r);
        return complete(client, -1, EINVAL); // the chips have no interrupt or isochronous endpoints
    }
    if (t->kind != Transfer::Kind::BulkIn && r.buffer)
        t->data.assign(r.buffer->data, r.buffer->data + r.buffer->data_len);
    const uint64_t id = t->id;
    if (const int status = chip->submit(std::move(t)); status < 0) {
        unref(r);
        return complete(client, -1, -status);
    }
    urbs[{client, id}] = r;
    complete(client, 0, 0);
}

// Once the chip is gone its transfers are reaped as they were left, one at
// a time, then ENODEV (proc_reapurbnonblock and proc_reapurb in devio.c).
void Testbed::Node::reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    std::unique_ptr<Transfer> t = chip ? chip->reap(client) : takeLeftOver(client);
    if (!t)
        return complete(client, -1, chip ? EAGAIN : ENODEV);
    auto it = urbs.find({client, t->id});
    if (it == urbs.end())
        return complete(client, -1, EAGAIN);
    Resolved r = it->second;
    urbs.erase(it);
    auto *urb = reinterpret_cast<usbdevfs_urb *>(r.urb->data);
    urb->status = t->status;
    if (t->kind == Transfer::Kind::Control) {
        urb->actual_length = int(t->actual);
        if (r.buffer && (t->data[0] & 0x80) && t->actual > 0)
            std::memcpy(r.buffer->data + 8, t->data.data() + 8,
                        std::min<size_t>(t->actual, size_t(r.buffer->data_len) - 8));
    } else {
        urb->actual_length = int(t->actual);
        if (r.buffer && t->kind == Transfer::Kind::BulkIn && !t->data.empty())
            std::memcpy(r.buffer->data, t->data.data(), std::min<size_t>(t->data.size(), size_t(r.buffer->data_len)));
    }
    // The argument points at the client's pointer, which gets the URB's address.
    UMockdevIoctlData *slot = resolve(arg, 0, sizeof(void *));
    if (!slot) {
        unref(r);
        return complete(client, -1, EFAULT);
    }
    umockdev_ioctl_data_set_ptr(slot, 0, r.urb);
    // A replug's old chips and their ports are gone: the trace is the new topology's.
    if (const UsbChip *c = chip ? chip : pulled)
        traceReaped(*c, *t);
    complete(client, 0, 0);
    g_object_unref(slot);
    unref(r);
}

namespace {

// One request on a chip, from its arrival to its answer on the host's clock.
class RequestSpan {
  public:
    explicit RequestSpan(UsbChip &chip) : chip_(chip) { chip_.requestArrives(sim().catchUp, hostNowNs()); }
    ~RequestSpan() { chip_.requestAnswered(hostNowNs()); }
    RequestSpan(const RequestSpan &) = delete;
    RequestSpan &operator=(const RequestSpan &) = delete;

  private:
    UsbChip &chip_;
};

} // namespace

void Testbed::Node::handle(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (chip && chip->unplugged())
        disconnect();
    // usbdev_do_ioctl (devio.c) allows the reaps after a disconnect and
    // answers every other request with ENODEV.
    if (!chip)
        return request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY ? reap(client, arg)
                                                                               : complete(client, -1, ENODEV);
    const RequestSpan span(*chip);
    switch (request) {
    case USBDEVFS_SUBMITURB: return submit(client, arg);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: return reap(client, arg);
    case USBDEVFS_DISCARDURB: {
        uint64_t addr = 0;
        std::memcpy(&addr, arg->data, std::min<size_t>(sizeof addr, size_t(arg->data_len)));
        const int status = chip->discard(client, addr);
        return status < 0 ? complete(client, -1, -status) : complete(client, 0, 0);
    }
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData *caps = resolve(arg, 0, sizeof(uint32_t));
        if (!caps)
            return complete(client, -1, EFAULT);
        std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
        g_object_unref(caps);
        return complete(client, 0, 0);
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData *number = resolve(arg, 0, sizeof(unsigned));
        if (!number)
            return complete(client, -1, EFAULT);
        unsigned iface = 0;
        std::memcpy(&iface, number->data, sizeof iface);
        g_object_unref(number);
        const int status = request == USBDEVFS_CLAIMINTERFACE ? chip->claim(client, iface) : chip->release(client, iface);
        return status < 0 ? complete(client, -1, -status) : complete(client, 0, 0);
    }
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData *info = resolve(arg, 0, sizeof(usbdevfs_connectinfo));
        if (!info)
            return complete(client, -1, EFAULT);
        auto *ci = reinterpret_cast<usbdevfs_connectinfo *>(info->data);
        ci->slow = 0;
        g_object_unref(info);
        return complete(client, 0, 0);
    }
    case USBDEVFS_GET_SPEED: return complete(client, chip->identity().chip->hSeries ? kSpeedHigh : kSpeedFull, 0);
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL: return complete(client, -1, ENODATA); // no kernel driver is bound
    case USBDEVFS_RESET:
        for (Channel *ch : chip->ports()) {
            ch->setBitMode(0, FT_BITMODE_RESET);
            ch->resetDevice();
        }
        return complete(client, 0, 0);
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP: return complete(client, 0, 0);
    default: return complete(client, -1, ENOTTY); // DISCONNECT_CLAIM among them: libusb falls back
    }
}

void Testbed::Node::vanished(UMockdevIoctlClient *client)
{
    for (auto it = urbs.begin(); it != urbs.end();) {
        if (it->first.first == client) {
            unref(it->second);
            it = urbs.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(leftOver, [&](const auto &t) { return t->client == client; });
    if (chip)
        chip->clientGone(client);
}

struct Testbed::Impl {
    UMockdevTestbed *bed = umockdev_testbed_new();
    std::map<size_t, std::unique_ptr<Node>> nodes; // by device number
    size_t lastNumber = 0;
    static void drop(Node &n)
    {
        for (auto &[key, r] : n.urbs)
            unref(r);
        g_object_unref(n.handler);
    }
    ~Impl()
    {
        for (auto &[number, n] : nodes)
            drop(*n);
        g_object_unref(bed);
    }
};

Testbed::Testbed() : impl_(std::make_unique<Impl>()) {}
Testbed::~Testbed() = default;

namespace {

// The handlers run on umockdev's thread; the chips are the simulator's, so
// a handler holds the simulator as a control call does (the control calls
// of a program that hosts the testbed itself come from its own threads).
gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer node)
{
    const auto world = stopTheWorld();
    static_cast<Testbed::Node *>(node)->handle(client);
    return TRUE;
}

void onVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer node)
{
    const auto world = stopTheWorld();
    static_cast<Testbed::Node *>(node)->vanished(client);
}

std::string hex4(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

// The serial a chip reports on USB: the list serial without the interface letter.
std::string chipSerial(const Channel &ch)
{
    std::string s = ch.serial;
    if (ch.chip.interfaces > 1 && !s.empty())
        s.pop_back();
    return s;
}

} // namespace

bool Testbed::addSimulatorChips(std::string &error)
{
    std::map<uint32_t, std::vector<Channel *>> byChip;
    for (auto &port : sim().ports)
        byChip[port->locationId >> 4].push_back(port.get());
    for (auto &[number, channels] : byChip) {
        const ChipTraits &chip = channels.front()->chip;
        Identity id{&chip, "FTDI", std::string(chip.description), chipSerial(*channels.front())};
        if (!add(std::make_unique<UsbChip>(std::move(id), channels), error))
            return false;
    }
    return true;
}

// As after unplugging every chip: their nodes give a client that still has
// them open what a pulled device's node gives, and the chips plugged next
// get fresh device numbers, as the kernel gives them.
void Testbed::unplugAll()
{
    {
        const auto world = stopTheWorld();
        for (auto &[number, n] : impl_->nodes) {
            n->disconnect();
            n->pulled = nullptr;
        }
        chips_.clear();
    }
    for (auto &[number, n] : impl_->nodes)
        if (!n->syspath.empty()) {
            umockdev_testbed_remove_device(impl_->bed, n->syspath.c_str());
            n->syspath.clear();
        }
}

// usb_disconnect (drivers/usb/core/hub.c) deletes the device
// (device_del), so its sysfs entry and uevent go at the pull, not at the
// next replug: libusb's enumeration no longer finds it.
void Testbed::removePulled()
{
    std::vector<std::string> gone;
    {
        const auto world = stopTheWorld();
        for (auto &[number, n] : impl_->nodes)
            if (n->chip && n->chip->unplugged() && !n->syspath.empty()) {
                n->disconnect();
                gone.push_back(std::exchange(n->syspath, {}));
            }
    }
    for (const std::string &path : gone)
        umockdev_testbed_remove_device(impl_->bed, path.c_str());
}

// The next device number, 1 to 127 as the kernel counts them, the node of
// an unplugged chip that held it detached first.
size_t Testbed::takeNumber()
{
    const size_t number = impl_->lastNumber % 127 + 1;
    impl_->lastNumber = number;
    if (auto it = impl_->nodes.find(number); it != impl_->nodes.end()) {
        char devnode[64];
        std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03zu", number);
        umockdev_testbed_detach_ioctl(impl_->bed, devnode, nullptr);
        Impl::drop(*it->second);
        impl_->nodes.erase(it);
    }
    return number;
}

bool Testbed::add(std::unique_ptr<UsbChip> chip, std::string &error)
{
    const size_t number = takeNumber();
    const ChipTraits &traits = *chip->identity().chip;
    char devnode[64], busnum[8], devnum[8], product[32];
    std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03zu", number);
    std::snprintf(busnum, sizeof busnum, "%03d", 1);
    std::snprintf(devnum, sizeof devnum, "%03zu", number);
    std::snprintf(product, sizeof product, "%x/%x/%x", kVendorId, traits.productId, releaseNumber(traits));
    const std::string name = "1-" + std::to_string(number);
    const std::string interfaces = std::to_string(traits.interfaces);
    const std::string devnumText = std::to_string(number);
    const Identity &id = chip->identity();
    // sysfs attributes end in a newline, as the kernel writes them.
    const auto line = [](std::string v) { return v + "\n"; };
    const std::string attributes[][2] = {
        {"idVendor", line(hex4(kVendorId))},
        {"idProduct", line(hex4(traits.productId))},
        {"bcdDevice", line(hex4(releaseNumber(traits)))},
        {"busnum", line("1")},
        {"devnum", line(devnumText)},
        {"dev", line("189:" + std::to_string(number - 1))},
        {"speed", line(traits.hSeries ? "480" : "12")},
        {"bConfigurationValue", line("1")},
        {"bNumConfigurations", line("1")},
        {"bNumInterfaces", line(" " + interfaces)},
        {"manufacturer", line(id.manufacturer)},
        {"product", line(id.product)},
        {"serial", line(id.serial)},
        {"devpath", line(devnumText)},
    };
    const std::string properties[][2] = {
        {"DEVNAME", devnode},
        {"DEVTYPE", "usb_device"},
        {"BUSNUM", busnum},
        {"DEVNUM", devnum},
        {"PRODUCT", product},
        {"MAJOR", "189"},
        {"MINOR", std::to_string(number - 1)},
        {"ID_VENDOR_ID", hex4(kVendorId)},
        {"ID_MODEL_ID", hex4(traits.productId)},
        {"ID_SERIAL_SHORT", id.serial},
    };
    std::vector<gchar *> attrs, props;
    for (const auto &a : attributes)
        attrs.insert(attrs.end(), {const_cast<gchar *>(a[0].c_str()), const_cast<gchar *>(a[1].c_str())});
    for (const auto &p : properties)
        props.insert(props.end(), {const_cast<gchar *>(p[0].c_str()), const_cast<gchar *>(p[1].c_str())});
    attrs.push_back(nullptr);
    props.push_back(nullptr);
    gchar *syspath = umockdev_testbed_add_devicev(impl_->bed, "usb", name.c_str(), nullptr, attrs.data(), props.data());
    if (!syspath) {
        error = "umockdev refused device " + name;
        return false;
    }
    std::vector<uint8_t> descriptors = deviceDescriptor(traits);
    const std::vector<uint8_t> config = configDescriptor(traits);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    umockdev_testbed_set_attribute_binary(impl_->bed, syspath, "descriptors", descriptors.data(),
                                          int(descriptors.size()));
    auto node = std::make_unique<Node>();
    node->syspath = syspath;
    g_free(syspath);
    // The device node itself, which umockdev makes only for recorded devices.
    gchar *root = umockdev_testbed_get_root_dir(impl_->bed);
    const std::string nodePath = std::string(root) + devnode;
    g_free(root);
    g_mkdir_with_parents(nodePath.substr(0, nodePath.rfind('/')).c_str(), 0755);
    if (!g_file_set_contents(nodePath.c_str(), "", 0, nullptr)) {
        error = "cannot create " + nodePath;
        return false;
    }

    node->chip = chip.get();
    node->handler = umockdev_ioctl_base_new();
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(onIoctl), node.get());
    g_signal_connect(node->handler, "client-vanished", G_CALLBACK(onVanished), node.get());
    GError *gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(impl_->bed, devnode, node->handler, &gerror)) {
        error = std::string("umockdev: ") + (gerror ? gerror->message : "cannot attach to ") + devnode;
        if (gerror)
            g_error_free(gerror);
        g_object_unref(node->handler);
        return false;
    }
    impl_->nodes[number] = std::move(node);
    chips_.push_back(std::move(chip));
    return true;
}

} // namespace ftsim::usb
