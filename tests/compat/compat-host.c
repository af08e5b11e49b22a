/* A content plugin host in plain C, small enough to build with any system's
 * compiler: it loads a plugin with dlopen, initialises it, lists its
 * catalogue and asks every field of each file named through both value
 * exports (the UTF-16 one and the 8-bit one), as a file manager would,
 * asking again without CONTENT_DELAYIFSLOW where an answer is deferred.
 * One line per answer, in a form that is the same on every system:
 *   FILE<TAB>FIELD NAME<TAB>W or A<TAB>RESULT CODE<TAB>VALUE
 * Built in an old system's root, it shows that the plugin loads and gives
 * there the answers it gives here.
 *   compat-host PLUGIN FILE...
 * Exit status: 0 when every file was asked, 1 when the plugin does not
 * load or lacks an export, 2 on wrong usage. */
#define _POSIX_C_SOURCE 200809L /* strnlen */

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum {
    ft_nomorefields = 0,
    ft_numeric_32 = 1,
    ft_numeric_64 = 2,
    ft_numeric_floating = 3,
    ft_boolean = 6,
    ft_multiplechoice = 7,
    ft_string = 8,
    ft_stringw = 11,
    ft_delayed = 0,
    content_delayifslow = 1,
    buffer_size = 1024,
    max_fields = 256,
    max_name = 1024
};

typedef void set_default_params_t(void* params);
typedef int32_t get_value_w_t(const uint16_t* name, int32_t field, int32_t unit, void* value, int32_t size,
                              int32_t flags);
typedef int32_t get_value_t(const char* name, int32_t field, int32_t unit, void* value, int32_t size, int32_t flags);
typedef int32_t get_supported_field_t(int32_t field, char* name, char* units, int32_t size);
typedef void get_detect_string_t(char* detect, int32_t size);

static get_value_w_t* get_value_w;
static get_value_t* get_value;

/* UTF-8 to UTF-16, for the names the wide export takes; 0 where the name
 * is not UTF-8 or too long. */
static int to_utf16(const char* text, uint16_t* out, size_t room)
{
    const unsigned char* at = (const unsigned char*)text;
    size_t used = 0;
    while (*at) {
        uint32_t code;
        int extra;
        if (*at < 0x80) { code = *at; extra = 0; }
        else if ((*at & 0xE0) == 0xC0) { code = *at & 0x1F; extra = 1; }
        else if ((*at & 0xF0) == 0xE0) { code = *at & 0x0F; extra = 2; }
        else if ((*at & 0xF8) == 0xF0) { code = *at & 0x07; extra = 3; }
        else return 0;
        ++at;
        for (; extra > 0; --extra, ++at) {
            if ((*at & 0xC0) != 0x80)
                return 0;
            code = (code << 6) | (*at & 0x3F);
        }
        if (used + 3 > room)
            return 0;
        if (code >= 0x10000) {
            code -= 0x10000;
            out[used++] = (uint16_t)(0xD800 | (code >> 10));
            out[used++] = (uint16_t)(0xDC00 | (code & 0x3FF));
        } else {
            out[used++] = (uint16_t)code;
        }
    }
    out[used] = 0;
    return 1;
}

/* A UTF-16 text written back as UTF-8, up to its terminator or the buffer's
 * end. */
static void print_utf16(const unsigned char* buffer)
{
    size_t at;
    for (at = 0; at + 1 < buffer_size; at += 2) {
        uint32_t code = (uint32_t)(buffer[at] | (buffer[at + 1] << 8));
        if (code == 0)
            return;
        if (code >= 0xD800 && code < 0xDC00 && at + 3 < buffer_size) {
            uint32_t low = (uint32_t)(buffer[at + 2] | (buffer[at + 3] << 8));
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        if (code < 0x80) {
            putchar((int)code);
        } else if (code < 0x800) {
            putchar((int)(0xC0 | (code >> 6)));
            putchar((int)(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            putchar((int)(0xE0 | (code >> 12)));
            putchar((int)(0x80 | ((code >> 6) & 0x3F)));
            putchar((int)(0x80 | (code & 0x3F)));
        } else {
            putchar((int)(0xF0 | (code >> 18)));
            putchar((int)(0x80 | ((code >> 12) & 0x3F)));
            putchar((int)(0x80 | ((code >> 6) & 0x3F)));
            putchar((int)(0x80 | (code & 0x3F)));
        }
    }
}

static void print_value(int32_t code, const unsigned char* buffer)
{
    int32_t i32;
    int64_t i64;
    double f;
    switch (code) {
    case ft_numeric_32:
    case ft_boolean:
        memcpy(&i32, buffer, sizeof i32);
        printf("%ld", (long)i32);
        break;
    case ft_numeric_64:
        memcpy(&i64, buffer, sizeof i64);
        printf("%lld", (long long)i64);
        break;
    case ft_numeric_floating:
        memcpy(&f, buffer, sizeof f);
        printf("%.17g", f);
        break;
    case ft_multiplechoice:
    case ft_string:
        printf("%.*s", (int)strnlen((const char*)buffer, buffer_size), (const char*)buffer);
        break;
    case ft_stringw:
        print_utf16(buffer);
        break;
    default:
        break;
    }
}

static int32_t ask(int wide, const char* name, const uint16_t* name16, int32_t field, unsigned char* buffer,
                   int32_t flags)
{
    memset(buffer, 0, buffer_size);
    return wide ? get_value_w(name16, field, 0, buffer, buffer_size, flags)
                : get_value(name, field, 0, buffer, buffer_size, flags);
}

int main(int argc, char** argv)
{
    static char names[max_fields][buffer_size];
    static unsigned char buffer[buffer_size];
    static uint16_t name16[max_name];
    void* library;
    set_default_params_t* set_default_params;
    get_supported_field_t* get_supported_field;
    get_detect_string_t* get_detect_string;
    char units[buffer_size];
    char detect[buffer_size];
    int32_t fields = 0;
    int file;

    if (argc < 2) {
        fprintf(stderr, "usage: compat-host PLUGIN FILE...\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "compat-host: cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    /* The interface passes functions through object pointers, as dlsym does. */
    set_default_params = (set_default_params_t*)dlsym(library, "ContentSetDefaultParams");
    get_value_w = (get_value_w_t*)dlsym(library, "ContentGetValueW");
    get_value = (get_value_t*)dlsym(library, "ContentGetValue");
    get_supported_field = (get_supported_field_t*)dlsym(library, "ContentGetSupportedField");
    get_detect_string = (get_detect_string_t*)dlsym(library, "ContentGetDetectString");
    if (!set_default_params || !get_value_w || !get_value || !get_supported_field || !get_detect_string) {
        fprintf(stderr, "compat-host: %s lacks one of the five content plugin exports\n", argv[1]);
        return 1;
    }

    set_default_params(NULL);
    memset(detect, 0, sizeof detect);
    get_detect_string(detect, buffer_size);
    printf("detect\t%.*s\n", (int)strnlen(detect, buffer_size), detect);
    for (; fields < max_fields; ++fields) {
        int32_t type;
        memset(names[fields], 0, buffer_size);
        memset(units, 0, sizeof units);
        type = get_supported_field(fields, names[fields], units, buffer_size);
        if (type == ft_nomorefields)
            break;
        printf("field\t%ld\t%s\t%ld\t%.*s\n", (long)fields, names[fields], (long)type,
               (int)strnlen(units, buffer_size), units);
    }

    for (file = 2; file < argc; ++file) {
        const char* name = argv[file];
        const int has_wide = to_utf16(name, name16, max_name);
        int wide;
        int32_t field;
        for (wide = has_wide; wide >= 0; --wide) {
            for (field = 0; field < fields; ++field) {
                int32_t code = ask(wide, name, name16, field, buffer, content_delayifslow);
                if (code == ft_delayed)
                    code = ask(wide, name, name16, field, buffer, 0);
                printf("%s\t%s\t%c\t%ld\t", name, names[field], wide ? 'W' : 'A', (long)code);
                print_value(code, buffer);
                putchar('\n');
            }
        }
    }
    return 0;
}
