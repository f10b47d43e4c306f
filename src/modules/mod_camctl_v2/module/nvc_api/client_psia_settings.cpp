// PSIA motion detection (the maker's custom resource) and the rate control
// of one stream (the standard streaming channels).
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "client_psia_ptz.h"
#include "psia_request.h"
#include "xml_comm.h"

namespace {

// Goes on the root element of both documents, and again on each StreamingChannel.
const char kNsAttrs[] = "xmlns=\"urn:psialliance-org\" version=\"1.0\"";
// This path and kStreamingPath each serve twice in their operation: as the target given to
// psia_build_request and as the path psia_request gets for the reply. Both stand without "/PSIA".
const char kMotionPath[] = "/Custom/motionDetection/0";
const char kStreamingPath[] = "/Streaming/channels";
const char kStreamingPage[] = "videoMainQXS.htm";
const int kStreams = 3;
const int kMotionRegions = 4;

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Builds the document from front to back: snprintf starts the text afresh and every later call
// appends at its end, so the order of the calls is the order of the elements. body must hold
// NW_REQUEST_SIZE bytes, and strcat checks no limit, so anything added here has to fit that size
// too.
void motionBody(char *body, const CAM_MotionDetect_Param &m)
{
    snprintf(body, NW_REQUEST_SIZE, "<MotionDetection %s>\n", kNsAttrs);
    putXmlIntTag(body, "id", 0);
    putXmlIntTag(body, "enabled", 1);
    putXmlIntTag(body, "samplingInterval", 0);
    putXmlIntTag(body, "startTriggerTime", 0);
    putXmlIntTag(body, "endTriggerTime", 0);
    putXmlStringTag(body, "directionSensitivity", "left-right");
    putXmlStringTag(body, "regionType", "grid");
    putXmlIntTag(body, "minObjectSize", 0);
    putXmlIntTag(body, "maxObjectSize", 0);
    strcat(body, "<Grid>");
    putXmlIntTag(body, "rowGranularity", 10);
    putXmlIntTag(body, "columnGranularity", 20);
    strcat(body, "</Grid><ROI>");
    putXmlIntTag(body, "minHorizontalResolution", 0);
    putXmlIntTag(body, "minVerticalResolution", 0);
    strcat(body, "</ROI><MotionDetectionRegionList>");

    strcat(body, "<MotionDetectionRegion>");
    putXmlIntTag(body, "id", 0);
    putXmlStringTag(body, "enabled", m.iEnable ? "true" : "false");
    putXmlIntTag(body, "maskEnabled", 0);
    // Limited first, then scaled: 7 is sent as 70, 15 becomes 10 and is sent as 100, -3 is sent as
    // 0.
    putXmlIntTag(body, "sensitivityLevel", clampInt(m.iSensitivityLevel, 0, 10) * 10);
    putXmlIntTag(body, "detectionThreshold", 0);
    strcat(body, "<RegionCoordinatesList>");
    // A (0, 0) bottom-right corner means no rectangle.
    if (m.tGridInfo[2].iPositionX != 0 || m.tGridInfo[2].iPositionY != 0) {
        // The corners go out in array order, so the caller's order decides the shape. Without a
        // rectangle the coordinates list stays empty, while "enabled" still follows iEnable.
        for (const MotionDetect_Grid_Info &corner : m.tGridInfo) {
            strcat(body, "<RegionCoordinates xmlns=\"\">");
            putXmlIntTag(body, "positionX", corner.iPositionX);
            putXmlIntTag(body, "positionY", corner.iPositionY);
            strcat(body, "</RegionCoordinates>");
        }
    }
    strcat(body, "</RegionCoordinatesList></MotionDetectionRegion>");

    // Only region 0 comes from the caller. Regions 1 to 3 are sent disabled and without
    // coordinates, so each request states all four.
    for (int id = 1; id < kMotionRegions; id++) {
        strcat(body, "<MotionDetectionRegion>");
        putXmlIntTag(body, "id", id);
        putXmlStringTag(body, "enabled", "false");
        putXmlIntTag(body, "maskEnabled", 0);
        putXmlIntTag(body, "sensitivityLevel", 50);
        putXmlIntTag(body, "detectionThreshold", 0);
        strcat(body, "<RegionCoordinatesList/></MotionDetectionRegion>");
    }
    strcat(body, "</MotionDetectionRegionList></MotionDetection>");
}

// The caller's enumeration fields may hold any int (the record is filled
// from outside): read as ints, never as enumerators.
template <typename E>
int enumValue(const E &e)
{
    // The memcpy below reads sizeof(int) bytes from e, which a smaller enumeration would not have.
    static_assert(sizeof(E) == sizeof(int), "int-sized enumeration");
    int v;
    memcpy(&v, &e, sizeof v);
    return v;
}

// Five steps of 25 from 0 to 100; a value outside the enumeration gets the same 50 as
// qzv_EncNormal.
int fixedQuality(int q)
{
    switch (q) {
    case qzv_EncHighest:
        return 100;
    case qzv_EncHigh:
        return 75;
    case qzv_EncNormal:
        return 50;
    case qzv_EncLow:
        return 25;
    case qzv_EncLowest:
        return 0;
    }
    return 50;
}

// Lists all three channels, but only the one whose index equals iStreamNum carries a Video
// element. With iStreamNum 1, ids 0 and 2 have just id, name and enabled, and id 1 also has the
// rate control.
void encoderBody(char *body, const PSIA_VIDEO_ENCODER_SET &v)
{
    snprintf(body, NW_REQUEST_SIZE, "<?xml version=\"1.0\"?>\n\n<StreamingChannelList %s>\n", kNsAttrs);
    for (int j = 0; j < kStreams; j++) {
        size_t n = strlen(body);
        snprintf(body + n, NW_REQUEST_SIZE - n, "<StreamingChannel %s>\n", kNsAttrs);
        putXmlIntTag(body, "id", j);
        char name[16];
        // Ids count from 0 and names from 1: id 0 is "Stream1".
        snprintf(name, sizeof name, "Stream%d", j + 1);
        putXmlStringTag(body, "channelName", name);
        putXmlIntTag(body, "enabled", 1);
        if (j == v.iStreamNum) {
            const PSIA_VIDEO_STREAM_SET &s = v.StreamSet;
            strcat(body, "<Video>\n");
            putXmlIntTag(body, "enabled", 1);
            putXmlIntTag(body, "videoInputChannelID", 0);
            // Any value other than qzv_CBR, unknown ones included, is sent as VBR. VBR sends a set
            // bit rate of 2048 and ignores iConstantBitRat; CBR leaves fixedQuality out.
            if (enumValue(s.CtrlType) != qzv_CBR) {
                putXmlStringTag(body, "videoQualityControlType", "VBR");
                putXmlIntTag(body, "constantBitRate", 2048);
                putXmlIntTag(body, "fixedQuality", fixedQuality(enumValue(s.FixedQuality)));
            } else {
                putXmlStringTag(body, "videoQualityControlType", "CBR");
                putXmlIntTag(body, "constantBitRate", s.iConstantBitRat);
            }
            strcat(body, "</Video>\n");
        }
        strcat(body, "</StreamingChannel>\n");
    }
    strcat(body, "</StreamingChannelList>\n\n");
}

}  // namespace

int PSIA_PTZ_Set_MotionDetect_Param(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam)
{
    if (!pCamInfo || !pMotionParam)
        return -1;
    return psia_request(
        pCamInfo,
        [&](PsiaBuffers &b) {
            // The body has to be complete before psia_build_request takes it into the request.
            motionBody(b.body, *pMotionParam);
            return psia_build_request(b.request, sizeof b.request, pCamInfo, "PUT", kMotionPath, EVT_MOTION,
                                      PSIA_HDR_DOCUMENT, b.body);
        },
        kMotionPath, PSIA_LOG_REQUEST | PSIA_LOG_REPLY);
}

int PSIA_Video_Encoder_Set(const PSIA_VIDEO_ENCODER_SET *pVEncSet)
{
    if (!pVEncSet)
        return -1;
    const CAMERA_INFO *cam = &pVEncSet->CamInfo;
    return psia_request(
        cam,
        [&](PsiaBuffers &b) {
            encoderBody(b.body, *pVEncSet);
            int n = psia_build_request(b.request, sizeof b.request, cam, "PUT", kStreamingPath, kStreamingPage,
                                       PSIA_HDR_COMMAND, b.body);
            // Only a request that was built is printed, and in its masked form. Since the line is
            // written here, psia_request gets PSIA_LOG_REPLY without PSIA_LOG_REQUEST.
            if (n >= 0) {
                char masked[NW_REQUEST_SIZE + 64];
                psia_masked_request(b.request, masked, sizeof masked);
                dbgmsg("CommData: %s\n", masked);
            }
            return n;
        },
        kStreamingPath, PSIA_LOG_REPLY);
}
