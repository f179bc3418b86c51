#include "platform/TextEncoding.h"

const TextEncoding& TextEncoding::UTF8() {
    static const TextEncoding encoding("UTF-8");
    return encoding;
}

