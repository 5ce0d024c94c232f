// The program's own resources (the icon, the interface sounds), built into
// the binary from data/ and found by name and type, as resources are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace win {

struct ResourceEntry {
    const char* szName;
    const char* szType;  // "ICON" or "WAV"
    const unsigned char* pData;
    size_t cb;
};
extern const ResourceEntry g_aResources[];  // ends with a null name

// The bytes of a resource; FALSE when there is none of that name and type.
BOOL FindResource(const char* szName, const char* szType, const uint8_t** ppData, size_t* pcb);

// The image of an icon group nearest to nSize pixels square, as top-down
// 0xAARRGGBB pixels; FALSE when the icon is missing or malformed.
BOOL LoadIconImage(const char* szName, int nSize, int* pnSize, std::vector<uint32_t>& pixels);

}  // namespace win
