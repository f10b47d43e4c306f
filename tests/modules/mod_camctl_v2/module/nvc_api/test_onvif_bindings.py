"""The hand-written gSOAP interface headers (nvc_api/common/onvif_*.h)
against the published ONVIF descriptions: every method-action is the
WSDL's soapAction of that operation, every request and reply struct is a
global element of its service's schema and every type a schema type, and
their members are elements (in the schema's order) and attributes the
schema declares. A header that adds an operation is checked the same way."""

import glob
import os
import re
import unittest
import xml.etree.ElementTree as ET

import onvif_schema
import zurenv

COMMON = os.path.join(zurenv.source_dir(), "src", "modules", "mod_camctl_v2", "module", "nvc_api", "common")
XS = onvif_schema.XS
WSDL = "{http://schemas.xmlsoap.org/wsdl/}"
SOAP12B = "{http://schemas.xmlsoap.org/wsdl/soap12/}"


def read_headers():
    prefixes, actions, structs = {}, [], {}
    for path in sorted(glob.glob(os.path.join(COMMON, "onvif_*.h"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for p, uri in re.findall(r"//gsoap (\w+) schema namespace: (\S+)", text):
            prefixes[p] = uri
        for p, op, action in re.findall(r"//gsoap (\w+) service method-action: (\w+) (\S+)", text):
            actions.append((p, op, action, os.path.basename(path)))
        code = re.sub(r"//[^\n]*", "", text)
        for name, body in re.findall(r"struct (\w+) \{(.*?)\};", code, re.S):
            members = []
            for decl in body.split(";"):
                decl = decl.strip()
                if not decl:
                    continue
                attr = decl.startswith("@")
                words = re.findall(r"[A-Za-z_]\w*", decl)
                # The member name is the last identifier (an occurrence
                # annotation is a number).
                mname = words[-1]
                # A member named prefix__Name is the element prefix:Name
                # (a reference to another namespace's element).
                if re.match(r"[a-z][a-z0-9]*__[A-Za-z]", mname):
                    mname = mname.split("__", 1)[1]
                if not mname.startswith("__"):
                    members.append((attr, mname))
            structs[name] = (members, os.path.basename(path))
    return prefixes, actions, structs


def soap_actions(folder):
    """(namespace, operation) -> soapAction of every WSDL binding."""
    out = {}
    for path in glob.glob(os.path.join(folder, "**", "*.wsdl"), recursive=True):
        root = ET.parse(path).getroot()
        tns = root.get("targetNamespace")
        for op in root.iter(WSDL + "operation"):
            so = op.find(SOAP12B + "operation")
            if so is not None and so.get("soapAction"):
                out.setdefault((tns, op.get("name")), set()).add(so.get("soapAction"))
    return out


def element_names(particles):
    """The local names of a content model's elements in document order."""
    names = []

    def walk(group):
        for p in group:
            if p.tag == "{%s}element" % XS:
                names.append(p.get("name") or p.get("ref").split(":")[-1])
            elif p.tag in ("{%s}sequence" % XS, "{%s}choice" % XS):
                walk(p)

    for _, g in particles:
        walk(g)
    return names


def is_subsequence(members, names):
    it = iter(names)
    return all(any(m == n for n in it) for m in members)


class Bindings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schemas = onvif_schema.OnvifSchemas()
        if not cls.schemas.available:
            raise AssertionError("the ONVIF schemas (../shared/onvif) are needed")
        cls.prefixes, cls.actions, cls.structs = read_headers()

    def test_method_actions_are_the_wsdl_soap_actions(self):
        wsdl = soap_actions(self.schemas.folder)
        self.assertTrue(self.actions)
        for p, op, action, header in self.actions:
            ns = self.prefixes[p]
            published = wsdl.get((ns, op), set())
            # A few actions are misprinted in the descriptions (namespace,
            # operation, then the "/"): those operations send the namespace,
            # "/" and the operation like all others.
            if published == {ns + op + "/"}:
                published = {ns + "/" + op}
            self.assertIn(action, published, "%s: %s %s" % (header, p, op))

    def local_element(self, ns, name):
        """Type_Element: the local element Element of the complex type Type
        (the name soapcpp2 headers give an element's anonymous type)."""
        if "_" not in name:
            return None
        tname, ename = name.split("_", 1)
        found = self.schemas.types.get((ns, tname))
        if found is None:
            return None
        schema, ctype = found
        for el in ctype.iter("{%s}element" % XS):
            if el.get("name") == ename:
                return schema, el
        return None

    def test_structs_follow_the_schemas(self):
        checked = 0
        for name, (members, header) in self.structs.items():
            m = re.match(r"(_?)([a-z]+)__(\w+)$", name)
            if not m or m.group(2) not in self.prefixes:
                continue
            ns = self.prefixes[m.group(2)]
            if ns not in self.schemas.namespaces:
                continue
            if m.group(1):
                found = self.schemas.elements.get((ns, m.group(3))) or self.local_element(ns, m.group(3))
                self.assertIsNotNone(found, "%s: %s is no element of %s" % (header, name, ns))
                schema, decl = found
                ctype = decl.find("{%s}complexType" % XS)
                if ctype is None:
                    ctype = self.schemas.types[schema.qname(decl.get("type"))][1]
            else:
                found = self.schemas.types.get((ns, m.group(3)))
                self.assertIsNotNone(found, "%s: %s is no type of %s" % (header, name, ns))
                schema, ctype = found
            particles, attrs, _, _ = self.schemas._content(schema, ctype)
            names = element_names(particles)
            elements = [n for attr, n in members if not attr]
            for e in elements:
                self.assertIn(e, names, "%s: %s.%s is not in the schema" % (header, name, e))
            self.assertTrue(is_subsequence(elements, names),
                            "%s: %s members %s not in the schema's order %s" % (header, name, elements, names))
            for attr, n in members:
                if attr:
                    self.assertIn(n, [a[1] for a in attrs], "%s: %s@%s is no attribute" % (header, name, n))
            checked += 1
        self.assertGreater(checked, 20)


if __name__ == "__main__":
    unittest.main()
