// The page script: labels come from lang.js (QVLS[list][index], written by
// the module from the application's string resources); the zone menu of
// the calendar submits itself. No inline script anywhere: the pages' CSP
// allows script from this server only, and any refused attempt is counted.
(function () {
  "use strict";
  window.cspViolations = [];
  document.addEventListener("securitypolicyviolation", function (e) {
    window.cspViolations.push(e.violatedDirective + " " + e.blockedURI);
  });

  function lookup(key) {
    var parts = key.split("."), list = +parts[0], index = +parts[1];
    if (typeof QVLS === "undefined" || !QVLS[list]) return "";
    return QVLS[list][index] || "";
  }

  function fillLabels() {
    var nodes = document.querySelectorAll("[data-ls]");
    for (var i = 0; i < nodes.length; i++) {
      var n = nodes[i], text = lookup(n.getAttribute("data-ls"));
      var arg = n.getAttribute("data-arg");
      if (arg !== null) text = text.replace("^0", arg);
      n.textContent = text;
    }
    document.documentElement.setAttribute("data-labels", nodes.length);
  }

  function zoneMenu() {
    var menu = document.getElementById("tz");
    if (menu) menu.addEventListener("change", function () { menu.form.submit(); });
  }

  // Form fields from the forms file carry their value in attributes; the
  // page script puts it into the control.
  function formValues() {
    var selects = document.querySelectorAll("select[data-x-qv-selvalue]");
    for (var i = 0; i < selects.length; i++) {
      var v = selects[i].getAttribute("data-x-qv-selvalue");
      if (v !== "") selects[i].value = v;
    }
    var boxes = document.querySelectorAll("input[type=checkbox][qvfieldtype]");
    for (var j = 0; j < boxes.length; j++) boxes[j].checked = boxes[j].value === "1";
  }

  document.addEventListener("DOMContentLoaded", function () {
    fillLabels();
    zoneMenu();
    formValues();
  });
})();
