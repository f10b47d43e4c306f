// ONVIF PTZ service version 2.0 (tptz, ../shared/onvif/ver20/ptz/wsdl/ptz.wsdl).
//
// Adding an operation: see onvif_device.h.

//gsoap tptz service name: PTZBinding
//gsoap tptz service type: PTZ
//gsoap tptz service namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz schema namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz schema elementForm: qualified
//gsoap tptz schema attributeForm: unqualified

// GetConfigurationOptions: ConfigurationToken (required).
struct _tptz__GetConfigurationOptions {
    tt__ReferenceToken ConfigurationToken 1;
};

struct _tptz__GetConfigurationOptionsResponse {
    struct tt__PTZConfigurationOptions *PTZConfigurationOptions 0;
};

//gsoap tptz service method-style: GetConfigurationOptions document
//gsoap tptz service method-encoding: GetConfigurationOptions literal
//gsoap tptz service method-action: GetConfigurationOptions http://www.onvif.org/ver20/ptz/wsdl/GetConfigurationOptions
int __tptz__GetConfigurationOptions(struct _tptz__GetConfigurationOptions *tptz__GetConfigurationOptions,
                                    struct _tptz__GetConfigurationOptionsResponse *tptz__GetConfigurationOptionsResponse);

// GetConfigurations: empty request; PTZConfiguration 0..unbounded.
struct _tptz__GetConfigurations {
    void *__empty;  // no members (an empty element)
};

struct _tptz__GetConfigurationsResponse {
    int __sizePTZConfiguration;
    struct tt__PTZConfiguration *PTZConfiguration 0;
};

//gsoap tptz service method-style: GetConfigurations document
//gsoap tptz service method-encoding: GetConfigurations literal
//gsoap tptz service method-action: GetConfigurations http://www.onvif.org/ver20/ptz/wsdl/GetConfigurations
int __tptz__GetConfigurations(struct _tptz__GetConfigurations *tptz__GetConfigurations,
                              struct _tptz__GetConfigurationsResponse *tptz__GetConfigurationsResponse);

// ---- Moves, stop, presets and auxiliary commands ----

// ContinuousMove: ProfileToken, Velocity, Timeout (never sent: the camera moves until the next Stop or move); empty reply.
struct _tptz__ContinuousMove {
    tt__ReferenceToken ProfileToken 1;
    struct tt__PTZSpeed *Velocity 1;
};

struct _tptz__ContinuousMoveResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tptz service method-style: ContinuousMove document
//gsoap tptz service method-encoding: ContinuousMove literal
//gsoap tptz service method-action: ContinuousMove http://www.onvif.org/ver20/ptz/wsdl/ContinuousMove
int __tptz__ContinuousMove(struct _tptz__ContinuousMove *tptz__ContinuousMove,
                           struct _tptz__ContinuousMoveResponse *tptz__ContinuousMoveResponse);

// Stop: ProfileToken, PanTilt, Zoom; empty reply.
struct _tptz__Stop {
    tt__ReferenceToken ProfileToken 1;
    bool *PanTilt 0;
    bool *Zoom 0;
};

struct _tptz__StopResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tptz service method-style: Stop document
//gsoap tptz service method-encoding: Stop literal
//gsoap tptz service method-action: Stop http://www.onvif.org/ver20/ptz/wsdl/Stop
int __tptz__Stop(struct _tptz__Stop *tptz__Stop,
                 struct _tptz__StopResponse *tptz__StopResponse);

// GotoPreset: ProfileToken, PresetToken, Speed (never sent); empty reply.
struct _tptz__GotoPreset {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken PresetToken 1;
};

struct _tptz__GotoPresetResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tptz service method-style: GotoPreset document
//gsoap tptz service method-encoding: GotoPreset literal
//gsoap tptz service method-action: GotoPreset http://www.onvif.org/ver20/ptz/wsdl/GotoPreset
int __tptz__GotoPreset(struct _tptz__GotoPreset *tptz__GotoPreset,
                       struct _tptz__GotoPresetResponse *tptz__GotoPresetResponse);

// GetPresets: ProfileToken; Preset*.
struct _tptz__GetPresets {
    tt__ReferenceToken ProfileToken 1;
};

struct _tptz__GetPresetsResponse {
    int __sizePreset;
    struct tt__PTZPreset *Preset 0;
};

//gsoap tptz service method-style: GetPresets document
//gsoap tptz service method-encoding: GetPresets literal
//gsoap tptz service method-action: GetPresets http://www.onvif.org/ver20/ptz/wsdl/GetPresets
int __tptz__GetPresets(struct _tptz__GetPresets *tptz__GetPresets,
                       struct _tptz__GetPresetsResponse *tptz__GetPresetsResponse);

// SetPreset: ProfileToken, PresetName, PresetToken (never sent: a new preset); PresetToken.
struct _tptz__SetPreset {
    tt__ReferenceToken ProfileToken 1;
    xsd__string PresetName 0;
};

struct _tptz__SetPresetResponse {
    tt__ReferenceToken PresetToken 0;
};

//gsoap tptz service method-style: SetPreset document
//gsoap tptz service method-encoding: SetPreset literal
//gsoap tptz service method-action: SetPreset http://www.onvif.org/ver20/ptz/wsdl/SetPreset
int __tptz__SetPreset(struct _tptz__SetPreset *tptz__SetPreset,
                      struct _tptz__SetPresetResponse *tptz__SetPresetResponse);

// RemovePreset: ProfileToken, PresetToken; empty reply.
struct _tptz__RemovePreset {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken PresetToken 1;
};

struct _tptz__RemovePresetResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tptz service method-style: RemovePreset document
//gsoap tptz service method-encoding: RemovePreset literal
//gsoap tptz service method-action: RemovePreset http://www.onvif.org/ver20/ptz/wsdl/RemovePreset
int __tptz__RemovePreset(struct _tptz__RemovePreset *tptz__RemovePreset,
                         struct _tptz__RemovePresetResponse *tptz__RemovePresetResponse);

// GetNode: NodeToken; PTZNode.
struct _tptz__GetNode {
    tt__ReferenceToken NodeToken 1;
};

struct _tptz__GetNodeResponse {
    struct tt__PTZNode *PTZNode 0;
};

//gsoap tptz service method-style: GetNode document
//gsoap tptz service method-encoding: GetNode literal
//gsoap tptz service method-action: GetNode http://www.onvif.org/ver20/ptz/wsdl/GetNode
int __tptz__GetNode(struct _tptz__GetNode *tptz__GetNode,
                    struct _tptz__GetNodeResponse *tptz__GetNodeResponse);

// SendAuxiliaryCommand: ProfileToken, AuxiliaryData; AuxiliaryResponse (not read).
struct _tptz__SendAuxiliaryCommand {
    tt__ReferenceToken ProfileToken 1;
    tt__AuxiliaryData AuxiliaryData 1;
};

struct _tptz__SendAuxiliaryCommandResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tptz service method-style: SendAuxiliaryCommand document
//gsoap tptz service method-encoding: SendAuxiliaryCommand literal
//gsoap tptz service method-action: SendAuxiliaryCommand http://www.onvif.org/ver20/ptz/wsdl/SendAuxiliaryCommand
int __tptz__SendAuxiliaryCommand(struct _tptz__SendAuxiliaryCommand *tptz__SendAuxiliaryCommand,
                                 struct _tptz__SendAuxiliaryCommandResponse *tptz__SendAuxiliaryCommandResponse);
