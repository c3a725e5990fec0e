// Colour quantization: an ARGB bitmap to at most 256
// palette colours by an octree with incremental reduction.
//
// The tree has its leaves at depth 8; the child of a node at level L for a
// colour (r, g, b) is, with s = 7 - L and m = 0x80 >> L:
//
//   ((r & m) >> s) << 2 | ((g & m) >> s) << 1 | ((b & m) >> s)
//
// Every non-leaf node is pushed on its level's reducible list when it is
// made; while there are more than 256 leaves (255 once a transparent pixel
// was seen), the most recent node of the deepest non-empty level absorbs
// its children. The palette is the leaves in depth-first order (children 0
// to 7), each the truncated mean of its pixels; with transparency entry 0
// is white and TransparentIndex 0, else TransparentIndex -1.
//
// Memory: one node a distinct colour path (the tree never holds more than
// 257 leaves) plus the new pixel block. Reentrant.
#include <cstring>
#include <new>

#include "image/bitmap.h"

namespace {

constexpr int kColorBits = 8;
const uint8_t kLevelMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

struct NODE {
  uint32_t nPixelCount = 0;
  uint32_t nRedSum = 0, nGreenSum = 0, nBlueSum = 0;
  NODE* pChild[8] = {};
  NODE* pNext = nullptr;
  unsigned ColourTableIndex = 0;
  bool bIsLeaf = false;
};

inline int ChildIndex(int level, uint8_t r, uint8_t g, uint8_t b) {
  const int s = 7 - level;
  const uint8_t m = kLevelMask[level];
  return ((r & m) >> s) << 2 | ((g & m) >> s) << 1 | ((b & m) >> s);
}

// Null when no memory is had.
NODE* CreateNode(int nLevel, int nColorBits, int* pLeafCount, NODE** pReducibleNodes) {
  NODE* node = new (std::nothrow) NODE;
  if (node == nullptr) return nullptr;
  node->bIsLeaf = nLevel == nColorBits;
  if (node->bIsLeaf) {
    ++*pLeafCount;
  } else {
    node->pNext = pReducibleNodes[nLevel];
    pReducibleNodes[nLevel] = node;
  }
  return node;
}

// Iterative descent; false when a node cannot be had.
bool AddColor(NODE** ppNode, uint8_t r, uint8_t g, uint8_t b, int nColorBits, int nLevel,
              int* pLeafCount, NODE** pReducibleNodes) {
  for (;;) {
    if (*ppNode == nullptr) {
      *ppNode = CreateNode(nLevel, nColorBits, pLeafCount, pReducibleNodes);
      if (*ppNode == nullptr) return false;
    }
    NODE* node = *ppNode;
    if (node->bIsLeaf) {
      ++node->nPixelCount;
      node->nRedSum += r;
      node->nGreenSum += g;
      node->nBlueSum += b;
      return true;
    }
    ppNode = &node->pChild[ChildIndex(nLevel, r, g, b)];
    ++nLevel;
  }
}

void DeleteTree(NODE** ppNode) {
  if (*ppNode == nullptr) return;
  for (NODE*& child : (*ppNode)->pChild) DeleteTree(&child);
  delete *ppNode;
  *ppNode = nullptr;
}

void ReduceTree(int nColorBits, int* pLeafCount, NODE** pReducibleNodes) {
  int level = nColorBits - 1;
  while (level > 0 && pReducibleNodes[level] == nullptr) --level;
  NODE* node = pReducibleNodes[level];
  if (node == nullptr) return;
  pReducibleNodes[level] = node->pNext;
  int merged = 0;
  for (NODE*& child : node->pChild) {
    if (child == nullptr) continue;
    node->nPixelCount += child->nPixelCount;
    node->nRedSum += child->nRedSum;
    node->nGreenSum += child->nGreenSum;
    node->nBlueSum += child->nBlueSum;
    // A child of a reducible node at the deepest non-empty level is a leaf.
    DeleteTree(&child);
    ++merged;
  }
  node->bIsLeaf = true;
  *pLeafCount -= merged - 1;
}

void GetPaletteColors(NODE* pTree, CDIBitmap* pDIBitmap, int* pIndex) {
  if (pTree == nullptr) return;
  if (pTree->bIsLeaf) {
    const uint32_t n = pTree->nPixelCount != 0 ? pTree->nPixelCount : 1;
    pTree->ColourTableIndex = unsigned(*pIndex);
    pDIBitmap->SetColourEntry(*pIndex, uint8_t(pTree->nRedSum / n), uint8_t(pTree->nGreenSum / n),
                              uint8_t(pTree->nBlueSum / n));
    ++*pIndex;
    return;
  }
  for (NODE* child : pTree->pChild) GetPaletteColors(child, pDIBitmap, pIndex);
}

unsigned OctreeRGBtoIndex(const NODE* pTree, uint8_t r, uint8_t g, uint8_t b) {
  const NODE* node = pTree;
  for (int level = 0; node != nullptr && level <= kColorBits; ++level) {
    if (node->bIsLeaf) return node->ColourTableIndex;
    if (level == kColorBits) break;
    node = node->pChild[ChildIndex(level, r, g, b)];
  }
  return 0;
}

}  // namespace

bool CDIBitmap::QuantizeTo8BitPalettized() {
  if (PixelFormat != e32bitARGB || pPixels == nullptr) return false;
  const int alphaBits = AlphaChannelBitsUsed;
  const unsigned threshold = alphaBits > 0 ? 1u << (alphaBits - 1) : 0;
  NODE* tree = nullptr;
  NODE* reducible[kColorBits + 1] = {};
  int leaves = 0;
  bool transparent = false;
  bool ok = true;
  for (int y = 0; y < PixelHeight && ok; ++y) {
    const uint8_t* p = GetRowPtr(y);
    for (int x = 0; x < PixelWidth; ++x, p += 4) {
      if (alphaBits != 0 && p[3] < threshold) {
        transparent = true;
        continue;
      }
      if (!AddColor(&tree, p[2], p[1], p[0], kColorBits, 0, &leaves, reducible)) {
        ok = false;
        break;
      }
      while (leaves > (transparent ? 255 : 256)) ReduceTree(kColorBits, &leaves, reducible);
    }
  }
  // A transparent pixel seen after the tree reached 256 leaves: one more
  // reduction frees the entry of the transparent colour.
  while (ok && leaves > (transparent ? 255 : 256)) ReduceTree(kColorBits, &leaves, reducible);
  CDIBitmap indexed;
  if (!ok || !indexed.AllocatePixels(PixelWidth, PixelHeight, e8bitPalettized)) {
    DeleteTree(&tree);
    return false;
  }
  rgbEntries = 0;
  std::memset(rgbColors, 0, sizeof rgbColors);
  int next = 0;
  if (transparent) {
    SetColourEntry(0, 255, 255, 255);
    TransparentIndex = 0;
    next = 1;
  } else {
    TransparentIndex = -1;
  }
  GetPaletteColors(tree, this, &next);
  for (int y = 0; y < PixelHeight; ++y) {
    const uint8_t* p = GetRowPtr(y);
    uint8_t* d = indexed.GetRowPtr(y);
    for (int x = 0; x < PixelWidth; ++x, p += 4)
      d[x] = alphaBits != 0 && p[3] < threshold ? 0 : uint8_t(OctreeRGBtoIndex(tree, p[2], p[1], p[0]));
  }
  ExchangeDataMemory(&indexed);
  DeleteTree(&tree);
  GrayScaleColor = 0;
  return true;
}
