"""Checks SOAP messages against the published ONVIF schemas (../shared/onvif).

    schemas = OnvifSchemas()                 # finds the folder (see schema_dir)
    errors = schemas.check_envelope(xml_bytes)   # [] when the message is valid

The checker reads the XML Schema parts the ONVIF descriptions use: global
elements and types, sequences and choices with their occurrence bounds,
xs:any with its namespace constraint, attributes (required, typed, any),
complexContent and simpleContent extensions, and simple types (the XSD
built-ins, enumerations, length bounds, patterns, lists and unions).
Elements of namespaces whose schemas are not in the folder (WS-Addressing,
WS-BaseNotification, ...) and content under a lax wildcard without a known
declaration are accepted unchecked. The WS-Security header is not checked
here (the camera fixture checks its UsernameToken itself).

standard library only; used by tests/support/onvif_camera.py.
"""

import os
import re
import xml.etree.ElementTree as ET

XS = "http://www.w3.org/2001/XMLSchema"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
WSDL = "http://schemas.xmlsoap.org/wsdl/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"

# The ONVIF files the checker reads, relative to the folder.
SCHEMA_FILES = (
    "ver10/schema/onvif.xsd",
    "ver10/schema/common.xsd",
    "ver10/device/wsdl/devicemgmt.wsdl",
    "ver10/media/wsdl/media.wsdl",
    "ver10/events/wsdl/event.wsdl",
    "ver10/deviceio.wsdl",
    "ver20/ptz/wsdl/ptz.wsdl",
    "ver20/imaging/wsdl/imaging.wsdl",
    "ver20/analytics/wsdl/analytics.wsdl",
    "ver20/analytics/rules.xsd",
)

_BUILTIN_PATTERNS = {
    "int": r"[+-]?[0-9]+",
    "integer": r"[+-]?[0-9]+",
    "long": r"[+-]?[0-9]+",
    "short": r"[+-]?[0-9]+",
    "byte": r"[+-]?[0-9]+",
    "nonNegativeInteger": r"\+?[0-9]+",
    "positiveInteger": r"\+?[0-9]+",
    "unsignedInt": r"\+?[0-9]+",
    "unsignedLong": r"\+?[0-9]+",
    "unsignedShort": r"\+?[0-9]+",
    "unsignedByte": r"\+?[0-9]+",
    "float": r"[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?|[+-]?INF|NaN",
    "double": r"[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?|[+-]?INF|NaN",
    "decimal": r"[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)",
    "boolean": r"true|false|1|0",
    "duration": r"-?P(?=\d|T\d)(\d+Y)?(\d+M)?(\d+D)?(T(?=\d)(\d+H)?(\d+M)?(\d+(\.\d+)?S)?)?",
    "dateTime": r"-?\d{4,}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)?",
    "date": r"-?\d{4,}-\d\d-\d\d(Z|[+-]\d\d:\d\d)?",
    "time": r"\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)?",
    "base64Binary": r"[A-Za-z0-9+/=\s]*",
    "hexBinary": r"([0-9a-fA-F]{2})*",
    "QName": r"([^\s:]+:)?[^\s:]+",
    "NCName": r"[^\s:]+",
    "anyURI": r"\S*",
}


def schema_dir():
    """The folder of the published ONVIF descriptions: ZUR_ONVIF_SCHEMA_DIR, or
    shared/onvif beside the checkout (or beside one of its parents)."""
    env = os.environ.get("ZUR_ONVIF_SCHEMA_DIR")
    if env:
        return env
    start = os.environ.get("ZUR_SOURCE_DIR") or os.path.dirname(os.path.abspath(__file__))
    d = os.path.abspath(start)
    while True:
        cand = os.path.join(d, "shared", "onvif")
        if os.path.isfile(os.path.join(cand, "ver10", "schema", "onvif.xsd")):
            return cand
        parent = os.path.dirname(d)
        if parent == d:
            return None
        d = parent


def _parse_with_prefixes(path):
    """Parses a file and returns (root, prefix map of the whole document)."""
    prefixes = {}
    parser = ET.iterparse(path, events=("start-ns",))
    for _, (prefix, uri) in parser:
        prefixes.setdefault(prefix, uri)
    return parser.root, prefixes


class _Schema:
    """One xs:schema element with its target namespace and prefixes."""

    def __init__(self, node, prefixes, parent_tns=None):
        self.node = node
        self.tns = node.get("targetNamespace", parent_tns or "")
        self.prefixes = dict(prefixes)
        self.element_qualified = node.get("elementFormDefault") == "qualified"
        self.attribute_qualified = node.get("attributeFormDefault") == "qualified"

    def qname(self, text):
        if text is None:
            return None
        if ":" in text:
            p, local = text.split(":", 1)
            return (self.prefixes.get(p, p), local)
        return (self.prefixes.get("", self.tns), text)


class OnvifSchemas:
    def __init__(self, folder=None):
        self.folder = folder or schema_dir()
        self.elements = {}   # (ns, name) -> (schema, node)
        self.types = {}      # (ns, name) -> (schema, node)
        self.attributes = {}
        self.namespaces = set()
        if not self.folder:
            return
        for rel in SCHEMA_FILES:
            path = os.path.join(self.folder, rel)
            if not os.path.isfile(path):
                continue
            root, prefixes = _parse_with_prefixes(path)
            nodes = [root] if root.tag == "{%s}schema" % XS else root.iter("{%s}schema" % XS)
            for n in nodes:
                self._add(_Schema(n, prefixes))

    @property
    def available(self):
        return bool(self.elements)

    def _add(self, schema):
        self.namespaces.add(schema.tns)
        for child in schema.node:
            name = child.get("name")
            key = (schema.tns, name)
            if child.tag == "{%s}element" % XS:
                self.elements[key] = (schema, child)
            elif child.tag in ("{%s}complexType" % XS, "{%s}simpleType" % XS):
                self.types[key] = (schema, child)
            elif child.tag == "{%s}attribute" % XS:
                self.attributes[key] = (schema, child)

    # ---- messages ----

    def check_envelope(self, data):
        """Errors of a SOAP 1.2 request or reply: envelope shape and the body
        element against its schema."""
        if not self.available:
            return ["ONVIF schemas not found (set ZUR_ONVIF_SCHEMA_DIR)"]
        try:
            root = ET.fromstring(data)
        except ET.ParseError as e:
            return ["not well-formed XML: %s" % e]
        errors = []
        if root.tag != "{%s}Envelope" % SOAP12:
            return ["root is %s, not a SOAP 1.2 Envelope" % root.tag]
        children = list(root)
        names = [c.tag for c in children]
        if names not in (["{%s}Body" % SOAP12], ["{%s}Header" % SOAP12, "{%s}Body" % SOAP12]):
            errors.append("envelope children %s" % [_short(n) for n in names])
        body = root.find("{%s}Body" % SOAP12)
        if body is None:
            return errors
        parts = list(body)
        if len(parts) != 1:
            errors.append("body holds %d elements" % len(parts))
        for p in parts:
            errors.extend(self.check_element(p))
        return errors

    def check_element(self, el):
        """Errors of one element against its global declaration."""
        ns, local = _split(el.tag)
        if ns not in self.namespaces:
            return []  # a namespace without a local schema: unchecked
        decl = self.elements.get((ns, local))
        if decl is None:
            return ["%s: no such element in the schemas" % _short(el.tag)]
        errors = []
        self._element(el, decl[0], decl[1], _short(el.tag), errors)
        return errors

    # ---- validation ----

    def _element(self, el, schema, decl, path, errors):
        if decl.get("ref"):
            ref = self.elements.get(schema.qname(decl.get("ref")))
            if ref is None:
                return
            schema, decl = ref
        t = decl.get("type")
        if t:
            self._typed(el, schema, schema.qname(t), path, errors)
            return
        inline = decl.find("{%s}complexType" % XS)
        if inline is not None:
            self._complex(el, schema, inline, path, errors)
            return
        inline = decl.find("{%s}simpleType" % XS)
        if inline is not None:
            self._no_children(el, path, errors)
            self._simple_text(el.text or "", schema, inline, path, errors)
            return
        # xs:anyType: anything goes

    def _typed(self, el, schema, qn, path, errors):
        if qn[0] == XS:
            if qn[1] in ("anyType",):
                return
            self._no_children(el, path, errors)
            self._builtin(el.text or "", qn[1], path, errors)
            return
        found = self.types.get(qn)
        if found is None:
            return  # a type of a namespace without a local schema
        s, node = found
        if node.tag == "{%s}complexType" % XS:
            self._complex(el, s, node, path, errors)
        else:
            self._no_children(el, path, errors)
            self._simple_text(el.text or "", s, node, path, errors)

    def _no_children(self, el, path, errors):
        if len(el):
            errors.append("%s: simple content holds elements" % path)

    def _complex(self, el, schema, ctype, path, errors):
        particles, attrs, any_attr, simple = self._content(schema, ctype)
        # Attributes.
        for key, value in el.attrib.items():
            ans, alocal = _split(key)
            if ans == XSI:
                continue
            decl = attrs.get((ans, alocal))
            if decl is None:
                if not any_attr:
                    errors.append("%s: unexpected attribute %s" % (path, _short(key)))
                continue
            s, node = decl
            self._attr_value(value, s, node, "%s/@%s" % (path, alocal), errors)
        for (ans, alocal), (s, node) in attrs.items():
            if node.get("use") == "required" and _attr_key(ans, alocal) not in el.attrib:
                errors.append("%s: required attribute %s missing" % (path, alocal))
        if simple is not None:
            s, base = simple
            self._no_children(el, path, errors)
            if base[0] == XS:
                self._builtin(el.text or "", base[1], path, errors)
            elif base in self.types:
                bs, bnode = self.types[base]
                if bnode.tag == "{%s}simpleType" % XS:
                    self._simple_text(el.text or "", bs, bnode, path, errors)
            return
        if (el.text or "").strip() and ctype.get("mixed") != "true":
            errors.append("%s: text in element-only content" % path)
        children = list(el)
        pos = self._match(particles, children, 0, path, errors)
        for extra in children[pos:]:
            errors.append("%s: unexpected element %s" % (path, _short(extra.tag)))

    def _content(self, schema, ctype):
        """(particles, attribute decls, anyAttribute, simple base) of a complex
        type, its extension bases included."""
        particles, attrs, any_attr, simple = [], {}, False, None
        for child in ctype:
            tag = child.tag
            if tag in ("{%s}sequence" % XS, "{%s}choice" % XS):
                particles.append((schema, child))
            elif tag == "{%s}attribute" % XS:
                self._add_attr(schema, child, attrs)
            elif tag == "{%s}anyAttribute" % XS:
                any_attr = True
            elif tag in ("{%s}complexContent" % XS, "{%s}simpleContent" % XS):
                for der in child:
                    if der.tag not in ("{%s}extension" % XS, "{%s}restriction" % XS):
                        continue
                    base = schema.qname(der.get("base"))
                    if der.tag == "{%s}extension" % XS and base in self.types:
                        bs, bnode = self.types[base]
                        if bnode.tag == "{%s}complexType" % XS:
                            bp, ba, bany, bsimple = self._content(bs, bnode)
                            particles.extend(bp)
                            attrs.update(ba)
                            any_attr = any_attr or bany
                            simple = bsimple
                        else:
                            simple = (schema, base)
                    elif tag == "{%s}simpleContent" % XS:
                        simple = (schema, base)
                    for d in der:
                        if d.tag in ("{%s}sequence" % XS, "{%s}choice" % XS):
                            particles.append((schema, d))
                        elif d.tag == "{%s}attribute" % XS:
                            self._add_attr(schema, d, attrs)
                        elif d.tag == "{%s}anyAttribute" % XS:
                            any_attr = True
        return particles, attrs, any_attr, simple

    def _add_attr(self, schema, node, attrs):
        if node.get("ref"):
            qn = schema.qname(node.get("ref"))
            found = self.attributes.get(qn)
            attrs[qn] = found if found else (schema, node)
            return
        ns = schema.tns if schema.attribute_qualified or node.get("form") == "qualified" else ""
        attrs[(ns, node.get("name"))] = (schema, node)

    def _attr_value(self, value, schema, node, path, errors):
        t = node.get("type")
        if t:
            qn = schema.qname(t)
            if qn[0] == XS:
                self._builtin(value, qn[1], path, errors)
            elif qn in self.types:
                s, tnode = self.types[qn]
                if tnode.tag == "{%s}simpleType" % XS:
                    self._simple_text(value, s, tnode, path, errors)
            return
        inline = node.find("{%s}simpleType" % XS)
        if inline is not None:
            self._simple_text(value, schema, inline, path, errors)

    # Content models: greedy matching, enough for the ONVIF schemas (their
    # wildcards never compete with a following element of the same name).
    def _match(self, particles, children, pos, path, errors):
        for schema, group in particles:
            pos = self._group(schema, group, children, pos, path, errors)
        return pos

    def _group(self, schema, group, children, pos, path, errors):
        lo, hi = _occurs(group)
        count = 0
        while count < hi:
            start = pos
            if group.tag == "{%s}sequence" % XS:
                pos, ok = self._sequence(schema, group, children, pos, path, errors, required=count < lo)
            else:
                pos, ok = self._choice(schema, group, children, pos, path, errors)
            if not ok or pos == start:
                break
            count += 1
        if count < lo and group.tag == "{%s}choice" % XS:
            errors.append("%s: none of the choices present" % path)
        return pos

    def _sequence(self, schema, seq, children, pos, path, errors, required):
        for p in seq:
            tag = p.tag
            if tag == "{%s}element" % XS:
                lo, hi = _occurs(p)
                qn = self._particle_name(schema, p)
                n = 0
                while n < hi and pos < len(children) and children[pos].tag == _tag(qn):
                    self._element(children[pos], schema, p, "%s/%s" % (path, qn[1]), errors)
                    pos += 1
                    n += 1
                if n < lo and required:
                    errors.append("%s: %s missing (at least %d)" % (path, qn[1], lo))
            elif tag == "{%s}any" % XS:
                lo, hi = _occurs(p)
                n = 0
                while n < hi and pos < len(children) and self._any_matches(schema, p, children[pos]):
                    c = children[pos]
                    if _split(c.tag)[0] in self.namespaces and _split(c.tag) in self.elements:
                        errors.extend(self.check_element(c))
                    pos += 1
                    n += 1
            elif tag in ("{%s}sequence" % XS, "{%s}choice" % XS):
                pos = self._group(schema, p, children, pos, path, errors)
        return pos, True

    def _choice(self, schema, choice, children, pos, path, errors):
        for p in choice:
            if p.tag == "{%s}element" % XS:
                qn = self._particle_name(schema, p)
                if pos < len(children) and children[pos].tag == _tag(qn):
                    self._element(children[pos], schema, p, "%s/%s" % (path, qn[1]), errors)
                    return pos + 1, True
            elif p.tag in ("{%s}sequence" % XS, "{%s}choice" % XS):
                start = pos
                pos = self._group(schema, p, children, pos, path, errors)
                if pos != start:
                    return pos, True
        return pos, False

    def _particle_name(self, schema, p):
        if p.get("ref"):
            return schema.qname(p.get("ref"))
        ns = schema.tns if schema.element_qualified or p.get("form") == "qualified" else ""
        return (ns, p.get("name"))

    def _any_matches(self, schema, p, child):
        ns = _split(child.tag)[0]
        want = p.get("namespace", "##any")
        if want == "##any":
            return True
        if want == "##other":
            return ns != schema.tns and ns != ""
        allowed = set()
        for w in want.split():
            allowed.add(schema.tns if w == "##targetNamespace" else "" if w == "##local" else w)
        return ns in allowed

    # ---- simple types ----

    def _builtin(self, text, name, path, errors):
        pattern = _BUILTIN_PATTERNS.get(name)
        value = text.strip() if name != "string" else text
        if pattern and not re.fullmatch(pattern, value):
            errors.append("%s: %r is no xs:%s" % (path, text, name))

    def _simple_text(self, text, schema, stype, path, errors):
        r = stype.find("{%s}restriction" % XS)
        if r is not None:
            base = schema.qname(r.get("base")) if r.get("base") else None
            if base and base[0] == XS:
                self._builtin(text, base[1], path, errors)
            elif base in self.types:
                bs, bnode = self.types[base]
                if bnode.tag == "{%s}simpleType" % XS:
                    self._simple_text(text, bs, bnode, path, errors)
            enums = [e.get("value") for e in r.findall("{%s}enumeration" % XS)]
            value = text.strip()
            if enums and value not in enums:
                errors.append("%s: %r not one of %s" % (path, text, enums))
            for facet, test in (("maxLength", lambda v, n: len(v) <= n), ("minLength", lambda v, n: len(v) >= n),
                                ("length", lambda v, n: len(v) == n)):
                f = r.find("{%s}%s" % (XS, facet))
                if f is not None and not test(text, int(f.get("value"))):
                    errors.append("%s: %r breaks %s %s" % (path, text, facet, f.get("value")))
            pat = r.find("{%s}pattern" % XS)
            if pat is not None and not re.fullmatch(pat.get("value"), value):
                errors.append("%s: %r does not match the pattern" % (path, text))
            return
        lst = stype.find("{%s}list" % XS)
        if lst is not None:
            item = lst.get("itemType")
            for word in text.split():
                if item:
                    qn = schema.qname(item)
                    if qn[0] == XS:
                        self._builtin(word, qn[1], path, errors)
                    elif qn in self.types and self.types[qn][1].tag == "{%s}simpleType" % XS:
                        s, n = self.types[qn]
                        self._simple_text(word, s, n, path, errors)
            return
        # xs:union and anything else: accepted


def _occurs(node):
    lo = int(node.get("minOccurs", "1"))
    hi = node.get("maxOccurs", "1")
    return lo, (1 << 30) if hi == "unbounded" else int(hi)


def _split(tag):
    if tag.startswith("{"):
        ns, local = tag[1:].split("}", 1)
        return ns, local
    return "", tag


def _tag(qn):
    return "{%s}%s" % qn if qn[0] else qn[1]


def _attr_key(ns, local):
    return "{%s}%s" % (ns, local) if ns else local


def _short(tag):
    ns, local = _split(tag)
    for prefix, uri in (("tt", "http://www.onvif.org/ver10/schema"), ("env", SOAP12)):
        if ns == uri:
            return "%s:%s" % (prefix, local)
    return local
