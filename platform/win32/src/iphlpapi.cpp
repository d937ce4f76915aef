// The interface and IPv4 address tables, from getifaddrs and /sys/class/net.
#include "iphlpapi.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "internal.h"

namespace zelvo::win32 {
namespace {

// The first line of a sysfs attribute; empty when it cannot be read (some,
// such as "speed", fail to read while the link is down).
std::string SysNet(const std::string& name, const char* leaf) {
  // The descriptor is closed before the result is looked at, so every later return leaves nothing
  // open. One read is made, and an attribute longer than the buffer is cut at 256 bytes.
  const int fd = open(("/sys/class/net/" + name + "/" + leaf).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[256];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return {};
  std::string value(buffer, static_cast<size_t>(n));
  // Attributes end in a newline: "1500\n" gives "1500". Without one, find returns npos and substr
  // keeps the whole text.
  return value.substr(0, value.find('\n'));
}

// Base 0 lets one parser take decimal attributes ("1500") and hexadecimal ones ("0x1003" gives
// 4099). An unreadable attribute counts as 0, which callers cannot tell from a real zero.
uint64_t SysNetNumber(const std::string& name, const char* leaf) {
  const std::string text = SysNet(name, leaf);
  return text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 0);
}

// An unreadable type arrives as 0, which matches no case and so falls to MIB_IF_TYPE_OTHER.
DWORD TypeFromHardware(int hardware) {
  switch (hardware) {
    case ARPHRD_ETHER: return MIB_IF_TYPE_ETHERNET;
    case ARPHRD_LOOPBACK: return MIB_IF_TYPE_LOOPBACK;
    case ARPHRD_PPP: return MIB_IF_TYPE_PPP;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP: return MIB_IF_TYPE_SLIP;
    case ARPHRD_IEEE802_TR: return MIB_IF_TYPE_TOKENRING;
    case ARPHRD_FDDI: return MIB_IF_TYPE_FDDI;
    default: return MIB_IF_TYPE_OTHER;
  }
}

// Keeps the low 32 bits, so the 64-bit host counters wrap in the table's DWORD fields: 4294967301
// becomes 5.
DWORD Cut(uint64_t value) { return static_cast<DWORD>(value); }

void FillRow(MIB_IFROW& row, DWORD index, const std::string& name) {
  // The zeroing is relied on below: it supplies the terminators of wszName and bDescr and starts
  // dwPhysAddrLen at 0.
  row = MIB_IFROW{};
  const std::u16string wide = WideFromHostName(name);
  // copy writes no terminator, so the last unit is left to the zero already there.
  wide.copy(row.wszName, std::min<size_t>(wide.size(), MAX_INTERFACE_NAME_LEN - 1));
  row.dwIndex = index;
  row.dwType = TypeFromHardware(static_cast<int>(SysNetNumber(name, "type")));
  row.dwMtu = Cut(SysNetNumber(name, "mtu"));
  const std::string speed = SysNet(name, "speed");  // Mbit/s; unreadable while down
  const long long mbits = speed.empty() ? 0 : std::atoll(speed.c_str());
  // Clamped before the cut, which would otherwise wrap: 1000 Mbit/s gives 1000000000, while 10000
  // gives 4294967295 and not 1410065408. A zero or negative reading is stored as 0.
  row.dwSpeed = mbits > 0 ? Cut(std::min<uint64_t>(static_cast<uint64_t>(mbits) * 1000000, 0xFFFFFFFFu)) : 0;
  const std::string address = SysNet(name, "address");  // "aa:bb:cc:dd:ee:ff"
  // Each step covers two digits and a colon. For "aa:bb:cc", i runs 0, 3, 6 and stops at 6 because
  // no colon follows, leaving a length of 3. An empty address leaves it at 0.
  for (size_t i = 0; i + 1 < address.size() + 1 && row.dwPhysAddrLen < MAXLEN_PHYSADDR; i += 3) {
    unsigned byte = 0;
    if (std::sscanf(address.c_str() + i, "%2x", &byte) != 1) break;
    row.bPhysAddr[row.dwPhysAddrLen++] = static_cast<BYTE>(byte);
    if (i + 2 >= address.size() || address[i + 2] != ':') break;
  }
  const uint64_t flags = SysNetNumber(name, "flags");
  row.dwAdminStatus = (flags & IFF_UP) ? 1 : 2;
  const std::string state = SysNet(name, "operstate");
  // Drivers that do not track their state, loopback among them, report "unknown" while working, so
  // it counts as operational. An unreadable state does not.
  row.dwOperStatus = state == "up" || state == "unknown" ? MIB_IF_OPER_STATUS_OPERATIONAL
                     : state == "dormant"                 ? MIB_IF_OPER_STATUS_CONNECTING
                                                          : MIB_IF_OPER_STATUS_NON_OPERATIONAL;
  row.dwInOctets = Cut(SysNetNumber(name, "statistics/rx_bytes"));
  row.dwInUcastPkts = Cut(SysNetNumber(name, "statistics/rx_packets"));
  row.dwInNUcastPkts = Cut(SysNetNumber(name, "statistics/multicast"));
  row.dwInDiscards = Cut(SysNetNumber(name, "statistics/rx_dropped"));
  row.dwInErrors = Cut(SysNetNumber(name, "statistics/rx_errors"));
  row.dwOutOctets = Cut(SysNetNumber(name, "statistics/tx_bytes"));
  row.dwOutUcastPkts = Cut(SysNetNumber(name, "statistics/tx_packets"));
  row.dwOutDiscards = Cut(SysNetNumber(name, "statistics/tx_dropped"));
  row.dwOutErrors = Cut(SysNetNumber(name, "statistics/tx_errors"));
  row.dwOutQLen = Cut(SysNetNumber(name, "tx_queue_len"));
  const size_t described = std::min<size_t>(name.size(), MAXLEN_IFDESCR - 1);
  std::memcpy(row.bDescr, name.data(), described);
  // The length includes the terminator: "eth0" gives 5.
  row.dwDescrLen = static_cast<DWORD>(described + 1);
}

// Whether `table` (*size bytes) holds `rows` rows, its count then set; else
// *size becomes the size it needs, for ERROR_INSUFFICIENT_BUFFER.
template <class Table>
bool TableFits(Table* table, PULONG size, size_t rows) {
  // Counted from the offset of the first row, so any padding after the count is included. A null
  // table takes the same path as a short one, which lets a caller ask for the size first.
  const size_t needed = offsetof(Table, table) + rows * sizeof(Table::table[0]);
  if (!table || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return false;
  }
  table->dwNumEntries = static_cast<DWORD>(rows);
  return true;
}

}  // namespace
}  // namespace zelvo::win32

using namespace zelvo::win32;

DWORD GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL) {
  if (!pdwSize) return ERROR_INVALID_PARAMETER;
  // The names are copied because the list is freed before the rows are filled, and the row count
  // must be known before the caller's table is touched.
  std::vector<std::pair<DWORD, std::string>> interfaces;
  if (struct if_nameindex* list = if_nameindex()) {
    for (struct if_nameindex* entry = list; entry->if_index != 0; ++entry) interfaces.emplace_back(entry->if_index, entry->if_name);
    if_freenameindex(list);
  }
  // A failed if_nameindex also ends here, as an empty list.
  if (interfaces.empty()) return ERROR_NO_DATA;
  // Interfaces are counted afresh on each call, so a size learned earlier can be too small by now;
  // the caller then gets the new one.
  if (!TableFits(pIfTable, pdwSize, interfaces.size())) return ERROR_INSUFFICIENT_BUFFER;
  for (size_t k = 0; k < interfaces.size(); ++k) FillRow(pIfTable->table[k], interfaces[k].first, interfaces[k].second);
  return NO_ERROR;
}

DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL) {
  if (!pdwSize) return ERROR_INVALID_PARAMETER;
  std::vector<MIB_IPADDRROW> rows;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return ErrorFromErrno(errno);
  for (ifaddrs* a = all; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr. One with two IPv4 addresses appears
    // twice and gets two rows.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    MIB_IPADDRROW row{};
    row.dwAddr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
    if (a->ifa_netmask) row.dwMask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
    std::string name = a->ifa_name ? a->ifa_name : "";
    name = name.substr(0, name.find(':'));  // an alias label "eth0:1" belongs to eth0
    row.dwIndex = if_nametoindex(name.c_str());
    row.dwBCastAddr = (a->ifa_flags & IFF_BROADCAST) ? 1 : 0;  // as Windows reports it: the low bit only
    row.dwReasmSize = 65535;
    row.wType = MIB_IPADDR_PRIMARY;
    if (!(a->ifa_flags & IFF_RUNNING)) row.wType |= MIB_IPADDR_DISCONNECTED;
    rows.push_back(row);
  }
  // The rows hold copies of all they need, so the list can go before the returns below.
  freeifaddrs(all);
  if (rows.empty()) return ERROR_NO_DATA;
  if (!TableFits(pIpAddrTable, pdwSize, rows.size())) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(pIpAddrTable->table, rows.data(), rows.size() * sizeof(MIB_IPADDRROW));
  return NO_ERROR;
}
