// Analytics service wrappers (tan, version 2.0): the cell-motion rule and
// module of a video analytics configuration (cCfgToken), read into and
// written from a qzv_MotionSetting.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "brevantis.h"
#include "nvc_imaging_cells.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_wrapper.h"
#include "soapH.h"

namespace {

const char kCellMotionEngine[] = "tt:CellMotionEngine";
const char kCellMotionDetector[] = "tt:CellMotionDetector";

// A camera text for a record field that is sent back to the camera: it
// must fit whole (a cut name would name another rule or module).
bool fits(const char *text, size_t size)
{
    return !text || strlen(text) < size;
}

// An element item's content as XML text that can be sent back as it is:
// the DOM writer declares every namespace it uses; the declarations the
// request envelope makes anyway (the namespace table's) are left out, so a
// Layout in the camera's "tt" reads as the camera wrote it, and one in a
// prefix of the camera's own keeps its declaration.
std::string contentText(struct soap *soap, const struct soap_dom_element *dom)
{
    std::ostringstream os;
    soap->os = &os;
    int failed = soap_begin_send(soap) || soap_out_xsd__anyType(soap, NULL, 0, dom, NULL) || soap_end_send(soap);
    soap->os = NULL;
    if (failed)
        return std::string();
    std::string text = os.str();
    for (const struct Namespace *ns = soap->local_namespaces; ns && ns->id; ns++) {
        if (!ns->ns)
            continue;
        std::string decl = std::string(" xmlns:") + ns->id + "=\"" + ns->ns + "\"";
        for (size_t at; (at = text.find(decl)) != std::string::npos;)
            text.erase(at, decl.size());
    }
    return text;
}

// The simple item named name among the first count items, or NULL.
const char *simpleValue(const struct tt__ItemList *items, int count, const char *name)
{
    for (int i = 0; items && items->SimpleItem && i < count && i < items->__sizeSimpleItem; i++)
        if (items->SimpleItem[i].Name && strcmp(items->SimpleItem[i].Name, name) == 0)
            return items->SimpleItem[i].Value;
    return NULL;
}

// A simple item of a request: the value as text in the context.
struct _tt__ItemList_SimpleItem simpleItem(NvcOnvifCall &call, const char *name, const char *value)
{
    struct _tt__ItemList_SimpleItem item;
    item.Name = (char *)name;
    item.Value = call.soap ? soap_strdup(call.soap, value) : NULL;
    return item;
}

struct _tt__ItemList_SimpleItem numberItem(NvcOnvifCall &call, const char *name, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return simpleItem(call, name, text);
}

// ModifyRules or ModifyAnalyticsModules of one Config (Name, Type and
// parameters) for cCfgToken. 0, -4 the exchange failed.
template <typename Req, typename Resp>
int modifyOne(NvcOnvifCall &call, const char *func, CAMERA_INFO *cam, qzv_ONVIF_Infos *info,
              NvcSoapCall<Req, Resp> send, int Req::*size, struct tt__Config *Req::*list, char *name,
              const char *type, struct tt__ItemList *parameters)
{
    struct tt__Config config;
    config.Name = name;
    config.Type = (char *)type;
    config.Parameters = parameters;
    Req req;
    Resp resp;
    req.ConfigurationToken = call.text(info->cCfgToken, sizeof info->cCfgToken);
    req.*size = 1;
    req.*list = &config;
    return nvc_onvif_exchange(call, func, cam, info->cServicePath, send, &req, &resp) ? -4 : 0;
}

}  // namespace

int ONVIF_Analytics_GetRules(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_MotionSetting *pMotionSetting)
{
    if (!pCamInfo || !pOnvifInfo || !pMotionSetting)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    if (!call.soap)
        return -2;
    struct _tan__GetRules req;
    struct _tan__GetRulesResponse resp;
    req.ConfigurationToken = call.text(pOnvifInfo->cCfgToken, sizeof pOnvifInfo->cCfgToken);
    if (call.prepare(pCamInfo, pOnvifInfo->cServicePath) ||
        soap_call___tan__GetRules(call.soap, call.endpoint(), NULL, &req, &resp)) {
        printf("%s", call.fault());  // this wrapper's fault text goes to the console
        return -3;
    }
    if (!resp.Rule || resp.__sizeRule < 1)
        return 0;
    const struct tt__Config *rule = &resp.Rule[0];
    qzv_MotionSetting *out = pMotionSetting;
    // The rule's name is sent back with the new cells: whole or not at all.
    // The token kept beside it is for the caller (the writes send cCfgToken).
    if (!fits(rule->Name, sizeof out->cRuleName)) {
        dbgmsg("rule name too long for the motion record\n");
        return -3;
    }
    nvc_copy_text(out->cRuleName, sizeof out->cRuleName, rule->Name);
    nvc_copy_text(out->cConfigToken, sizeof out->cConfigToken, req.ConfigurationToken);
    // Of its first four simple items.
    const int kItems = 4;
    const struct tt__ItemList *items = rule->Parameters;
    if (const char *v = simpleValue(items, kItems, "MinCount"))
        out->tMotionGrid.iMinCount = nvc_decimal(v);
    if (const char *v = simpleValue(items, kItems, "AlarmOnDelay"))
        out->tMotionGrid.iAlarmOnDelay = nvc_decimal(v);
    if (const char *v = simpleValue(items, kItems, "AlarmOffDelay"))
        out->tMotionGrid.iAlarmOffDelay = nvc_decimal(v);
    // Replaced before it is sent: cut to the field.
    if (const char *v = simpleValue(items, kItems, "ActiveCells"))
        nvc_copy_text((char *)out->tMotionGrid.cActiveCells, sizeof out->tMotionGrid.cActiveCells, v);
    return 0;
}

int ONVIF_Analytics_GetAnalyticsModules(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                        qzv_MotionSetting *pMotionSetting)
{
    if (!pCamInfo || !pOnvifInfo || !pMotionSetting)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    if (!call.soap)
        return -2;
    struct _tan__GetAnalyticsModulesResponse resp;
    if (nvc_onvif_token_request(call, __func__, pCamInfo, pOnvifInfo, soap_call___tan__GetAnalyticsModules, NULL,
                                &_tan__GetAnalyticsModules::ConfigurationToken, &resp))
        return -3;
    qzv_MotionSetting *out = pMotionSetting;
    for (int m = 0; resp.AnalyticsModule && m < resp.__sizeAnalyticsModule; m++) {
        const struct tt__Config *module = &resp.AnalyticsModule[m];
        if (!module->Type || strcmp(module->Type, kCellMotionEngine) != 0)
            continue;
        const struct tt__ItemList *items = module->Parameters;
        const struct soap_dom_element *content =
            items && items->ElementItem && items->__sizeElementItem > 0 ? items->ElementItem[0].__content : NULL;
        std::string text = content ? contentText(call.soap, content) : std::string();
        const char *layout = content ? text.c_str() : NULL;
        // Name and Layout go back to the camera as read: whole or not at all.
        if (!fits(module->Name, sizeof out->cModuleName) || !fits(layout, sizeof out->cLayout__any)) {
            dbgmsg("module name or Layout too long for the motion record\n");
            return -4;
        }
        nvc_copy_text(out->cModuleName, sizeof out->cModuleName, module->Name);
        const int kAllItems = 1 << 30;
        if (const char *v = simpleValue(items, kAllItems, "Sensitivity"))
            out->iSensitivity = nvc_decimal(v);
        if (layout)
            nvc_copy_text(out->cLayout__any, sizeof out->cLayout__any, layout);
        if (parseTag(out->cLayout__any, "Rows", &out->tMotionGrid.iRows) ||
            parseTag(out->cLayout__any, "Columns", &out->tMotionGrid.iColumns)) {
            dbgmsg("no Rows or Columns in the cell layout\n");
            return -4;
        }
    }
    return 0;
}

int ONVIF_Analytics_ModifyRules(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_MotionSetting *pMotionSetting)
{
    if (!pCamInfo || !pOnvifInfo || !pMotionSetting)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    if (!call.soap)
        return -2;
    const qzv_MotionSetting *in = pMotionSetting;
    const qzv_MotionGrid *grid = &in->tMotionGrid;
    struct _tt__ItemList_SimpleItem simple[] = {
        numberItem(call, "MinCount", grid->iMinCount),
        numberItem(call, "AlarmOnDelay", grid->iAlarmOnDelay),
        numberItem(call, "AlarmOffDelay", grid->iAlarmOffDelay),
        simpleItem(call, "ActiveCells", call.text((const char *)grid->cActiveCells, sizeof grid->cActiveCells)),
    };
    struct tt__ItemList parameters;
    parameters.__sizeSimpleItem = sizeof simple / sizeof simple[0];
    parameters.SimpleItem = simple;
    return modifyOne(call, __func__, pCamInfo, pOnvifInfo, soap_call___tan__ModifyRules, &_tan__ModifyRules::__sizeRule,
                     &_tan__ModifyRules::Rule, call.text(in->cRuleName, sizeof in->cRuleName), kCellMotionDetector,
                     &parameters);
}

int ONVIF_Analytics_ModifyAnalyticsModules(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                           qzv_MotionSetting *pMotionSetting)
{
    if (!pCamInfo || !pOnvifInfo || !pMotionSetting)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    if (!call.soap)
        return -2;
    const qzv_MotionSetting *in = pMotionSetting;
    struct _tt__ItemList_SimpleItem sensitivity = numberItem(call, "Sensitivity", in->iSensitivity);
    struct _tt__ItemList_ElementItem layout;
    layout.Name = (char *)"Layout";
    layout.__any = call.text(in->cLayout__any, sizeof in->cLayout__any);  // as read, unchanged
    struct tt__ItemList parameters;
    parameters.__sizeSimpleItem = 1;
    parameters.SimpleItem = &sensitivity;
    parameters.__sizeElementItem = 1;
    parameters.ElementItem = &layout;
    return modifyOne(call, __func__, pCamInfo, pOnvifInfo, soap_call___tan__ModifyAnalyticsModules,
                     &_tan__ModifyAnalyticsModules::__sizeAnalyticsModule, &_tan__ModifyAnalyticsModules::AnalyticsModule,
                     call.text(in->cModuleName, sizeof in->cModuleName), kCellMotionEngine, &parameters);
}
