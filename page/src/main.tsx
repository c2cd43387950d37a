import "./styles/app.css";
import { mount_app } from "./mount_app";

const root = document.getElementById("root");
if (root) mount_app({ root });
