/*
 * Each writer finds the body's current end with strlen and formats its element there, so
 * successive calls build the request in call order.
 */
#include "xml_comm.h"

#include <cstdio>
#include <cstring>

int putXmlIntTag(char *body, const char *tag, int value)
{
    char *end = body + strlen(body);
    sprintf(end, "<%s>%d</%s>", tag, value, tag);
    return 0;
}

int putXmlIntTag_10x_zoom(char *body, const char *outer, const char *inner, int value)
{
    char *end = body + strlen(body);
    sprintf(end, "<%s><%s>%d</%s></%s>", outer, inner, value, inner, outer);
    return 0;
}

int putXmlStringTag(char *body, const char *tag, const char *text)
{
    char *p = body + strlen(body);
    p += sprintf(p, "<%s>", tag);
    for (const char *s = text ? text : ""; *s; s++) {
        const char *entity = *s == '&' ? "&amp;" : *s == '<' ? "&lt;" : *s == '>' ? "&gt;" : NULL;
        if (entity) {
            size_t n = strlen(entity);
            memcpy(p, entity, n);
            p += n;
        } else {
            *p++ = *s;
        }
    }
    // This sprintf also restores the terminating NUL that the loop overwrote, which the next
    // writer's strlen needs; "a<b" has become "a&lt;b" by now.
    sprintf(p, "</%s>", tag);
    return 0;
}
