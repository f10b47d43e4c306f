// ONVIF imaging service version 2.0 (timg,
// ../shared/onvif/ver20/imaging/wsdl/imaging.wsdl).
//
// No operation yet: the imaging wrappers add theirs (see onvif_device.h).

//gsoap timg service name: ImagingBinding
//gsoap timg service type: Imaging
//gsoap timg service namespace: http://www.onvif.org/ver20/imaging/wsdl
//gsoap timg schema namespace: http://www.onvif.org/ver20/imaging/wsdl
//gsoap timg schema elementForm: qualified
//gsoap timg schema attributeForm: unqualified
