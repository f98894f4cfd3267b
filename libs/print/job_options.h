#pragma once
#include <cstdint>

// The job options that Print hands to an attachment strategy. The texts are
// references into the Print object that made the record; the record owns
// none of them. The strategies read documentName, printerName and fileName;
// the other fields only travel with the record.
typedef struct _tagJOBOPTIONS {
    const char* documentName;  // none: the strategies use fileName
    const char* printerName;
    const char* fileName;      // none for a text piece
    uint32_t reserved;         // always 0
    int32_t portrait;          // 1 portrait, 0 landscape
    uint16_t copies;           // always 1
    uint16_t printQuality;     // 3 draft, 4 normal, 5 high
} JOBOPTIONS;
